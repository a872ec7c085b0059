// Field searches by record number: Locate and Continue, LocateValid, Count
// and Sum. They compare the stored text of a field with a search text made
// from the caller's value, reading the file directly, not through navigation.
#include <algorithm>
#include <cstring>

#include "engine/common/kxutils.h"
#include "engine/datetime/timedate.h"
#include "engine/memo/memo.h"
#include "engine/table/dbf4.h"
#include "platform/os/codepage.h"

namespace kx {

namespace {

// Finds, counts and adds up field values by walking the records in physical order. The caller's
// field words are parsed into a field number and options, the value becomes a search text in the
// form the file stores, and each record's field text is compared with it. Locate leaves its search
// in one program-wide state, which Continue resumes after the current record, whereas Count keeps
// its search to itself. Sum walks by navigation instead when a filter, while scope or SET DELETED
// is in force. Tables held in memory have no stored records, so their fields are read by visiting
// each record.
constexpr const char* kWordsTag = "Locate/Count/Sum";

// The field and the option words after its name.
struct FieldWords {
  uint8_t field = 0;  // 0 after an error
  bool case_sensitive = true;
  bool exact = false;
  bool contained = false;
};

// The search Continue goes on with; field 0 is no search.
struct LocateState {
  // Already in its final form: trimmed, upper-cased and in the table's code page as the words
  // require.
  std::string text;
  FieldWords words;
};

// One search for the whole program, not one per work area: a Locate in another area replaces it.
LocateState g_locate;

// Upper-cases the text, takes the option words off its end and looks up what remains. "name nocase
// exact" gives the field NAME with case_sensitive false and exact true. On failure the field stays
// 0 and the error is already reported, so callers just return.
FieldWords ParseFieldWords(const std::string& text) {
  FieldWords words;
  if (NotInUseError(kWordsTag)) return words;
  std::string rest = os::UpperCase(TrimAll(text));
  if (rest.empty()) {
    SetError(220, "No field name specified [" + std::string(kWordsTag) + "]");
    return words;
  }
  words.case_sensitive = !StripClause(" NOCASE", rest);
  words.exact = StripClause(" EXACT", rest);
  words.contained = StripClause(" CONTAINED", rest);
  rest = TrimAll(rest);
  words.field = FieldNo(rest);
  if (words.field == 0) SetError(220, "Unrecognized field name [" + std::string(kWordsTag) + "(" + rest + ")]");
  return words;
}

// Needs words.field to be at least 1 and the area it was parsed for to be still selected.
const FieldRecord& FieldOf(const FieldWords& words) { return CurrentWorkArea()->Dbf.Fields[words.field - 1]; }

std::string NumberText(const FieldRecord& f, double value) { return PascalStr(value, f.FieldLen, f.FieldDec); }

// Can be applied twice without harm, and is: once before the code page conversion and once after
// it, because Matches upper-cases the stored text in the stored page and the search text must have
// gone through the same step.
std::string FinishText(std::string text, const FieldWords& words) {
  if (!words.exact) text = Trim(text);
  if (!words.case_sensitive) text = os::UpperCase(text);
  return text;
}

// The native value of Locate and Count as the record text would hold it.
std::string TextOfNative(const FieldRecord& f, const void* value) {
  const auto* at = static_cast<const uint8_t*>(value);
  switch (f.FieldType) {
    case 'C':
    case 'M':
      return std::string(reinterpret_cast<const char*>(at + 1), at[0]);
    case 'D':
      return CTOD(std::string(reinterpret_cast<const char*>(at + 1), at[0]));
    case 'N':
    case 'F': {
      if (f.FieldDec > 0) {
        // Copied out because the caller's pointer need not be aligned for a double.
        double x;
        std::memcpy(&x, at, sizeof x);
        return NumberText(f, x);
      }
      int32_t n;
      std::memcpy(&n, at, sizeof n);
      return PascalStr(int64_t{n}, f.FieldLen);
    }
    case 'L':
      return at[0] != 0 ? "T" : "F";
    default:
      return {};
  }
}

// The variant holds one alternative, so in each case at most one of the tests below assigns a
// value; the others leave the default.
std::string TextOfVariant(const FieldRecord& f, const LocateValue& value) {
  switch (f.FieldType) {
    case 'N':
    case 'F': {
      double x = 0;
      if (const auto* d = std::get_if<double>(&value)) x = *d;
      if (const auto* s = std::get_if<std::string>(&value)) x = RealVal(*s);
      if (const auto* b = std::get_if<bool>(&value)) x = *b ? 1 : 0;
      return NumberText(f, x);
    }
    case 'L': {
      bool b = false;
      if (const auto* v = std::get_if<bool>(&value)) b = *v;
      // Only the first character of a text counts, and an empty text is false.
      if (const auto* s = std::get_if<std::string>(&value)) b = !s->empty() && TrueSet.Has((*s)[0]);
      if (const auto* d = std::get_if<double>(&value)) b = *d != 0;
      return b ? "T" : "F";
    }
    default: {
      std::string text;
      if (const auto* s = std::get_if<std::string>(&value)) text = *s;
      if (const auto* d = std::get_if<double>(&value)) text = PascalStr(*d, 0, 0);
      if (const auto* b = std::get_if<bool>(&value)) text = *b ? "T" : "F";
      return f.FieldType == 'D' ? CTOD(text) : text;
    }
  }
}

// The stored fields of OEM tables are compared in their own code page.
std::string InStoredPage(const FieldRecord& f, std::string text) {
  const WorkAreaType& area = *CurrentWorkArea();
  if (area.Dbf.Oem && (f.FieldType == 'C' || f.FieldType == 'M')) text = kxAnsiToOem(text);
  return text;
}

// An in-memory table has no file to read: the area visits the record.
std::string VirtualFieldText(uint8_t field, int32_t n) {
  WorkAreaType& area = *CurrentWorkArea();
  const int32_t former = area.Dbf.CurrentRecord;
  Dbf4RawGoNoSync(n);
  std::string text;
  if (DBFError == 0) {
    const FieldRecord& f = area.Dbf.Fields[field - 1];
    const uint8_t* at = FieldAddress(field);
    if (f.FieldType == 'M') {
      int32_t block;
      std::memcpy(&block, at, sizeof block);
      text = IntToStr(block);
    } else {
      text = TextOfNative(f, at);
    }
  }
  // Keeps the outcome of the visit, so that the move back can neither hide its error nor add one.
  SaveAndRestore<uint16_t> keep_error(&DBFError);
  // A position past the end goes back to just past the last record: with 5 records, a former
  // position of 8 becomes 6.
  Dbf4RawGoNoSync(former <= area.Dbf.RecordCount ? former : area.Dbf.RecordCount + 1);
  return text;
}

// The field's text in record n as stored; encrypted tables are decrypted
// first, or nothing would ever match.
bool FieldText(uint8_t field, int32_t n, std::string& text) {
  WorkAreaType& area = *CurrentWorkArea();
  text.clear();
  if (area.Dbf.IsLinkedList) {
    text = VirtualFieldText(field, n);
    return DBFError == 0;
  }
  std::string record;
  // False can mean a failed read or a number out of range. Only the first has set DBFError; the
  // second yields an empty text and true.
  if (!detail::ReadStoredRecord(area, n, record, field)) return DBFError == 0;
  // Works on the copy in record, so the read cache keeps the bytes as stored. The second argument,
  // where RefreshPeekCache passes the OEM flag, is false: the text stays in its stored page, as
  // InStoredPage expects.
  if (area.Dbf.Decrypt != nullptr)
    EncryptDecrypt(false, false, area.Dbf.Decrypt, reinterpret_cast<uint8_t*>(record.data()), area.Dbf.RecordLength,
                   area.Dbf.RecordLength);
  const FieldRecord& f = area.Dbf.Fields[field - 1];
  text = record.substr(f.FieldOffset, f.FieldLen);
  return true;
}

// Follows the block number stored in the record and searches the memo line by line, so a search
// text that runs across a line end is not found. A blank or zero block is an empty memo and never
// matches.
bool MemoHolds(const std::string& block_text, const std::string& search, bool case_sensitive) {
  int32_t block = LongVal(TrimAll(block_text));
  if (block <= 0) return false;
  if (MemoRoutines.AssignMemo == nullptr) {
    SetError(220, "MEMO unit not linked in [Count/Sum/Continue]");
    return false;
  }
  MemoTextStream stream;
  MemoRoutines.AssignMemo(stream, block);
  if (stream.Reset() != 0) return false;
  bool found = false;
  std::string line;
  while (!found && !stream.Eof() && stream.ReadLn(&line) == 0) {
    if (!case_sensitive) line = os::UpperCase(line);
    found = line.find(search) != std::string::npos;
  }
  stream.Close();
  return found;
}

bool Matches(const FieldWords& words, const std::string& search, int32_t n) {
  const FieldRecord& f = FieldOf(words);
  if (f.FieldType == 'M' && CurrentWorkArea()->Dbf.IsLinkedList) return false;
  std::string text;
  if (!FieldText(words.field, n, text)) return false;
  if (f.FieldType == 'M') return MemoHolds(text, search, words.case_sensitive);
  // Without EXACT or CONTAINED this is a match on the beginning: for "Smi" the stored "Smith" is
  // cut to "Smi" and is equal. An empty search text therefore matches every record. EXACT compares
  // the whole stored width, padding included.
  if (!words.exact && !words.contained && text.size() > search.size()) text.resize(search.size());
  if (!words.case_sensitive) text = os::UpperCase(text);
  return words.contained ? text.find(search) != std::string::npos : text == search;
}

// Leaves the area past the last record, which callers read as "not found". An empty table is left
// where it is.
void GoEndPosition() {
  if (RecCount() == 0) return;
  GoBottom();
  // GoBottom may already end at end of file, and then there is nothing to skip over.
  if (DBFError == 0 && !dEOF()) Skip(1);
}

// Goes to the first matching record from `start` on in physical order, or
// to the end position, where no search is left for Continue.
void Scan(int32_t start) {
  const int32_t count = RecCount();
  for (int32_t n = std::max(start, 1); n <= count; ++n) {
    const bool hit = Matches(g_locate.words, g_locate.text, n);
    // An error stops the scan but leaves the search in place; only running out of records ends it.
    if (DBFError != 0) return;
    if (hit) {
      Go(n);
      return;
    }
  }
  GoEndPosition();
  // With the search gone, a further Continue reports error 220 instead of scanning again.
  g_locate.words.field = 0;
}

// Starts a search of `text` in the field; false when it cannot run.
bool StartScan(const FieldWords& words, const std::string& text) {
  // Scan takes the search from the shared state, so it must be filled in first.
  g_locate.words = words;
  g_locate.text = FinishText(text, words);
  Scan(1);
  // True means only that the scan ran without error. Whether it found a record shows in dEOF.
  return DBFError == 0;
}

bool IsVirtualMemo(const FieldWords& words) {
  return FieldOf(words).FieldType == 'M' && CurrentWorkArea()->Dbf.IsLinkedList;
}

bool LocateOne(const std::string& name, const LocateValue& value, bool no_case, bool exact) {
  std::string word = TrimAll(name);
  // Anything after the first blank is dropped, so options come only from the two flags.
  word = word.substr(0, word.find(' '));
  if (word.empty()) return false;
  if (no_case) word += " NOCASE";
  if (exact) word += " EXACT";
  const FieldWords words = ParseFieldWords(word);
  if (words.field == 0) return false;
  if (IsVirtualMemo(words)) {
    GoEndPosition();
    return false;
  }
  const FieldRecord& f = FieldOf(words);
  // Hits that Dbf4ValidRecFunc rejects are passed over with Continue until one is accepted, the
  // end is reached or an error occurs.
  if (!StartScan(words, InStoredPage(f, FinishText(TextOfVariant(f, value), words)))) return false;
  while (!dEOF() && !Dbf4ValidRecFunc() && DBFError == 0) Continue();
  return DBFError == 0 && !dEOF();
}

}  // namespace

void Locate(const std::string& field_words, const void* value) {
  EngineCall call("Locate");
  g_locate.text.clear();
  const FieldWords words = ParseFieldWords(field_words);
  if (words.field == 0) return;
  if (IsVirtualMemo(words)) {
    GoEndPosition();
    // Stored so that a following Continue ends quietly at the end position rather than with error
    // 220.
    g_locate.words = words;
    return;
  }
  const FieldRecord& f = FieldOf(words);
  StartScan(words, InStoredPage(f, FinishText(TextOfNative(f, value), words)));
}

void Continue() {
  EngineCall call("Continue");
  if (NotInUseError(call.tag())) return;
  if (g_locate.words.field == 0) {
    call.fail(220, "Call to CONTINUE not preceeded by call to LOCATE.");
    return;
  }
  // Resumes from wherever the area stands now, not from the last hit: at record 7 the scan starts
  // at 8.
  Scan(RecNo() + 1);
}

bool LocateValid(const std::string& names, const std::vector<LocateValue>& values, bool no_case, bool exact) {
  EngineCall call("LocateValid");
  // Names without a value of their own get an empty text, the variant's first alternative.
  const auto value_at = [&values](size_t i) { return i < values.size() ? values[i] : LocateValue{}; };
  size_t i = 0, from = 0;
  // For "A;B" the loop tries A with the first value and the line after it tries B with the second.
  // An empty name finds nothing but still uses up its value. No match moves on to the next name;
  // an error ends the search.
  for (size_t at = names.find(';'); at != std::string::npos; at = names.find(';', from)) {
    if (LocateOne(names.substr(from, at - from), value_at(i++), no_case, exact)) return true;
    if (call.failed()) return false;
    from = at + 1;
  }
  return LocateOne(names.substr(from), value_at(i), no_case, exact);
}

int32_t Count(const std::string& field_words, const void* value) {
  EngineCall call("Count");
  const FieldWords words = ParseFieldWords(field_words);
  if (words.field == 0 || IsVirtualMemo(words)) return 0;
  const FieldRecord& f = FieldOf(words);
  const std::string search = FinishText(InStoredPage(f, FinishText(TextOfNative(f, value), words)), words);
  int32_t found = 0;
  const int32_t count = RecCount();
  for (int32_t n = 1; n <= count && !call.failed(); ++n)
    if (Matches(words, search, n)) ++found;
  return found;
}

long double Sum(const std::string& field_words) {
  EngineCall call("Sum");
  const FieldWords words = ParseFieldWords(field_words);
  if (words.field == 0) return 0;
  const FieldRecord f = FieldOf(words);
  if (f.FieldType != 'N' && f.FieldType != 'F') {
    SetError(220, "Cannot sum non-numeric data [SUM(" + field_words + ")]");
    return 0;
  }
  long double total = 0;
  if (IsFilterOn() || IsWhileOn() || IgnoreDel) {
    const int32_t former = RecNo();
    // A while scope is summed from the current record on, so only a filter or SET DELETED starts
    // at the top.
    if (!IsWhileOn()) GoTop();
    while (!call.failed() && !dEOF()) {
      total += RealVal(SField(words.field));
      Skip(1);
    }
    // After an error the partial total is returned and the area stays where it stopped.
    if (call.failed()) return total;
    // Summing from the end position must not end in an error for going back.
    if (former > RecCount())
      GoEndPosition();
    else if (former > 0)
      Go(former);
    return total;
  }
  const int32_t count = RecCount();
  std::string text;
  for (int32_t n = 1; n <= count && FieldText(words.field, n, text); ++n) {
    if (f.FieldDec > 0) {
      // The file stores a point, while RealVal is given the program's decimal symbol, as in the
      // text from SField above.
      if (DecimalSymbol != '.') std::replace(text.begin(), text.end(), '.', DecimalSymbol);
      total += RealVal(text);
    } else {
      total += LongVal(text);
    }
  }
  return total;
}

}  // namespace kx
