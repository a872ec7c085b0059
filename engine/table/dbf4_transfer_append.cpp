// AppendFrom: the records of another table added to the selected one,
// fields matched by name and converted between types where they differ.
#include <cstring>

#include "engine/common/kxutils.h"
#include "engine/datetime/timedate.h"
#include "engine/table/dbf4_internal.h"
#include "engine/table/dbf4_transfer.h"

namespace kx {

namespace {

using namespace transfer_detail;

// Appends the records of one table to another, working on native records. AppendFrom turns the
// source text into a work area, opening the file in the transfer area when no user area holds it,
// and pairs target fields with source fields by name. Each source record is then either copied
// whole, when both structures agree, or built field by field through ConvertField. Selected is the
// shared state to watch: the target must be selected while a record is built and appended, the
// source while the end test, the condition and Skip run. SourceAreaGuard puts the target back at
// the end.
bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// True only when names, types, lengths and decimals agree in the same order, because the caller
// then copies the native record as one block of bytes. The same fields in another order fail here
// and go through conversion.
bool SameStructure(const dbfRecord& a, const dbfRecord& b) {
  // An in-memory record is in native form, a file's is text: never copied whole.
  if (a.FieldCount != b.FieldCount || a.IsLinkedList != b.IsLinkedList) return false;
  for (size_t i = 0; i < a.Fields.size(); ++i) {
    const FieldRecord& x = a.Fields[i];
    const FieldRecord& y = b.Fields[i];
    if (x.Fldname != y.Fldname || x.FieldType != y.FieldType || x.FieldLen != y.FieldLen || x.FieldDec != y.FieldDec)
      return false;
  }
  return true;
}

// A date text longer than the field loses its century digits first.
std::string DateIntoText(std::string date, uint8_t length) {
  // Positions count from 1. With the year last, "12/31/1999" loses positions 7 and 8 and becomes
  // "12/31/99"; with DateFormat 1, "1999/12/31" loses its first two and becomes "99/12/31".
  if (date.size() > length) PDelete(date, DateFormat == 1 ? 1 : 7, 2);
  return Fit(date, length);
}

std::string NumberAsText(WorkAreaType& from, int field, uint8_t length) {
  const FieldRecord& f = from.Dbf.Fields[static_cast<size_t>(field - 1)];
  std::string text = f.FieldDec > 0 ? PascalStr(NativeDouble(from, field), length, f.FieldDec)
                                    : PascalStr(int64_t{NativeInt(from, field)}, length);
  // A number too wide for the field is shown as asterisks instead of being cut to a wrong value:
  // 12345 into a field of length 3 gives "***".
  return text.size() > length ? std::string(length, '*') : text;
}

// One target field from its source field, both in native form. The target
// is selected (memos are written to its memo file).
void ConvertField(WorkAreaType& to, int t, WorkAreaType& from, uint8_t from_number, int s) {
  const FieldRecord& tf = to.Dbf.Fields[static_cast<size_t>(t - 1)];
  const FieldRecord& sf = from.Dbf.Fields[static_cast<size_t>(s - 1)];
  const char tt = tf.FieldType;
  const char st = sf.FieldType;
  const bool t_number = tt == 'N' || tt == 'F';
  const bool s_number = st == 'N' || st == 'F';
  // Type pairs without a branch in this chain, such as a memo into a character field, leave the
  // target as ClearRecord left it, so the record must be cleared before this is called.
  if ((tt == 'C' && st == 'C') || (tt == 'D' && st == 'D')) {
    SetNativeText(to, t, NativeText(from, s));
  } else if (tt == 'C' && s_number) {
    SetNativeText(to, t, NumberAsText(from, s, tf.FieldLen));
  } else if (tt == 'C' && st == 'L') {
    SetNativeText(to, t, NativeAt(from, s)[0] != 0 ? "T" : "F");
  } else if (tt == 'C' && st == 'D') {
    SetNativeText(to, t, DateIntoText(NativeText(from, s), tf.FieldLen));
  } else if (t_number && st == 'C') {
    const std::string text = NativeText(from, s);
    // The target's decimals decide its native form: a double with decimals, a 32-bit integer
    // without. Storing the other form would write the wrong number of bytes.
    if (tf.FieldDec > 0)
      SetNativeDouble(to, t, RealVal(text));
    else
      SetNativeInt(to, t, LongVal(text));
  } else if (t_number && s_number) {
    SetNativeNumber(to, t, NativeNumber(from, s));
  } else if (tt == 'L') {
    NativeAt(to, t)[0] = st == 'L' ? NativeAt(from, s)[0] : 0;
  } else if (tt == 'D' && st == 'C') {
    std::string text = NativeText(from, s);
    // A text that fails either date check is not stored, so the field keeps its cleared value.
    if (ValidDate(text) && KxValidateDate(text)) SetNativeText(to, t, text);
  } else if (tt == 'M' && st == 'C') {
    // The memo file holds the table's own code page, as the record does.
    std::string text = TrimRight(NativeText(from, s));
    if (to.Dbf.Oem) text = kxAnsiToOem(text);
    // Block 0 stands for "no memo", so a blank text adds nothing to the memo file.
    SetNativeInt(to, t, text.empty() ? 0 : MemoRoutines.AddMemo(text));
  } else if (tt == 'M' && st == 'M') {
    const int32_t block = NativeInt(from, s);
    // A block number means something only within its own memo file, so the text is copied over and
    // the new block number stored.
    SetNativeInt(to, t, block == 0 ? 0 : MemoRoutines.CopyMemo(from_number, block));
  }
}

// Must be created before the transfer area is opened, so that a failed open also ends with the
// target selected.
class SourceAreaGuard {
 public:
  SourceAreaGuard(uint8_t target, bool opened) : target_(target), opened_(opened) {}
  ~SourceAreaGuard() {
    if (opened_) {
      // Closing the area may set or clear the error state; saving it lets the caller see the error
      // that ended the append, and AutoHalt is off so that a failing close cannot halt the program
      // here.
      SaveAndRestore<uint16_t> keep_error(&DBFError);
      SaveAndRestore<std::string> keep_message(&ErrorMessage);
      SaveAndRestore<bool> no_halt(&AutoHalt, false);
      Selected = kTransferArea;
      Use("");
    }
    Selected = target_;
  }

 private:
  uint8_t target_;
  bool opened_;
};

}  // namespace

void AppendFrom(const std::string& source_text, BoolFunc condition) {
  EngineCall call("AppendFrom");
  const std::string tag = "[AppendFrom(" + source_text + ")]";
  if (CurrentWorkArea() == nullptr) {
    SetError(215, tag);
    return;
  }
  const uint8_t target_number = Selected;
  WorkAreaType& target = *CurrentWorkArea();

  std::string name = source_text;
  bool in_memory = false;
  for (const char* suffix : {" VIRTUAL FILE", " LINKED LIST", " VIRTUAL", " LINKED"}) {
    // The suffix is matched in any letter case: "orders virtual" leaves the name "orders", which
    // becomes "ORDERS" below for the comparison with FileName.
    if (EndsWith(Upper(name), suffix)) {
      name.resize(name.size() - std::strlen(suffix));
      in_memory = true;
      break;
    }
  }
  name = in_memory ? Upper(Trim(name)) : AddExt(FExpand(Trim(name)), "DBF");

  uint8_t source_number = 0;
  if (in_memory) {
    for (uint8_t n = 1; n <= kUserAreas; ++n)
      if (WorkArea[n] != nullptr && WorkArea[n]->Dbf.IsLinkedList && WorkArea[n]->Dbf.FileName == name)
        source_number = n;
    if (source_number == 0) {
      SetError(215, "Virtual file must be open. " + tag);
      return;
    }
  } else {
    // The same file, however its name is spelled.
    os::FileIdentity id;
    // A file that has no identity, such as a missing one, leaves source_number at 0 and reaches
    // the existence test below. A file already open in a user area is read through that area
    // instead of being opened again.
    if (os::FileIdentityOf(name, &id) == 0)
      for (uint8_t n = 1; n <= kUserAreas; ++n) {
        WorkAreaType* area = WorkArea[n];
        os::FileIdentity open_id;
        if (area != nullptr && area->Dbf.File.IsOpen() && area->Dbf.File.Identity(&open_id) == 0 && open_id == id)
          source_number = n;
      }
    if (source_number == 0 && !os::FileExists(name)) {
      SetError(2, tag);
      return;
    }
  }
  // Appending a table to itself would extend the very table the loop is reading.
  if (source_number == target_number) {
    SetError(214, "Attempting to append file to itself. " + tag);
    return;
  }
  // ConvertField and the loop call both routines without testing them, so they must be present
  // before any record is touched.
  if (target.Dbf.HasMemo && (MemoRoutines.AddMemo == nullptr || MemoRoutines.CopyMemo == nullptr)) {
    SetError(220, "Memo unit is not linked into this program. " + tag);
    return;
  }

  const bool opened_here = source_number == 0;
  SourceAreaGuard guard(target_number, opened_here);
  if (opened_here) {
    Selected = kTransferArea;
    Use(name + " ALIAS *FROMFILE");
    if (DBFError != 0) return;
    source_number = kTransferArea;
    condition = nullptr;
  } else {
    Selected = source_number;
    // With a condition the run starts at the source's current record, otherwise at the top. The
    // source area is not moved back afterwards.
    if (condition != nullptr)
      Skip(0);
    else
      GoTop();
    if (DBFError != 0) return;
  }
  WorkAreaType& source = *WorkArea[source_number];

  // Indexed by target field from 1, with slot 0 unused; a value of 0 means no source field has
  // that name.
  std::vector<int> map(target.Dbf.FieldCount + 1u, 0);
  bool any = false;
  for (int t = 1; t <= target.Dbf.FieldCount; ++t)
    for (int s = 1; s <= source.Dbf.FieldCount; ++s)
      if (target.Dbf.Fields[static_cast<size_t>(t - 1)].Fldname ==
          source.Dbf.Fields[static_cast<size_t>(s - 1)].Fldname) {
        map[static_cast<size_t>(t)] = s;
        any = true;
        break;
      }
  // Tables without a common field name end the call with no error and no records added.
  if (!any) return;
  // Mode 0 copies the record whole, 1 does so and then copies the memos, 2 converts field by
  // field.
  const int mode = SameStructure(target.Dbf, source.Dbf) ? (target.Dbf.HasMemo ? 1 : 0) : 2;

  Selected = source_number;
  while (!dEOF() && (condition == nullptr || condition())) {
    Selected = target_number;
    if (mode != 2) {
      std::memcpy(target.UserBuffer, source.UserBuffer, target.UserBufferSize);
      // The record text travels along with the native values, since it can hold numbers the native
      // form cannot.
      target.Dbf.RecordBuffer = source.Dbf.RecordBuffer;
      if (mode == 1)
        for (int t = 1; t <= target.Dbf.FieldCount && DBFError == 0; ++t)
          if (target.Dbf.Fields[static_cast<size_t>(t - 1)].FieldType == 'M') {
            const int32_t block = NativeInt(source, t);
            SetNativeInt(target, t, block == 0 ? 0 : MemoRoutines.CopyMemo(source_number, block));
          }
    } else {
      // Clearing first keeps values of the previous record out of unmatched fields; the leading
      // byte, which memcpy carries over in the other modes, is then set by hand.
      ClearRecord();
      target.UserBuffer[0] = source.UserBuffer[0];
      for (int t = 1; t <= target.Dbf.FieldCount && DBFError == 0; ++t)
        if (map[static_cast<size_t>(t)] != 0)
          ConvertField(target, t, source, source_number, map[static_cast<size_t>(t)]);
    }
    if (DBFError == 0) {
      if (mode != 2)
        detail::AppendKeepingText();
      else
        Append();
    }
    // Records appended before an error stay in the target.
    if (DBFError != 0) return;
    Selected = source_number;
    Skip(1);
    if (DBFError != 0) return;
  }
}

}  // namespace kx
