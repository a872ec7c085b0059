// Listings on the printing unit's output device: the records of the
// selected table (List) and the state of every work area (DisplayStatus).
#include "engine/common/kxutils.h"
#include "engine/print/kxprint.h"
#include "engine/table/dbf4_transfer.h"

namespace kx {

namespace {

// The number after " NEXT ", or -1 for no limit.
int64_t NextCount(const std::string& options) {
  // The blanks on both sides are part of the match, so the caller must pass options already padded
  // and in upper case, as List does.
  const size_t at = options.find(" NEXT ");
  if (at == std::string::npos) return -1;
  // Steps over the six characters of " NEXT ". In " OFF NEXT 12 " the match is at 4, the digits
  // run from 10 up to 12, and the result is 12.
  size_t i = at + 6;
  while (i < options.size() && options[i] == ' ') ++i;
  size_t end = i;
  while (end < options.size() && options[end] >= '0' && options[end] <= '9') ++end;
  int64_t n = 0;
  // A missing number, or one that cannot be converted, counts as no limit, while an explicit 0 is
  // returned as such and lists nothing.
  if (end == i || !PascalVal(options.substr(i, end - i), &n)) return -1;
  return n;
}

const char* OnOff(bool on) { return on ? "ON" : "OFF"; }

// The numbers combine access and sharing: 2 adds writing, 16 makes the open exclusive and 64 makes
// it sharable, so 66 is 64 + 2. Combinations not listed are shown as unknown.
std::string ModeWords(uint16_t mode) {
  switch (mode) {
    case 0:
      return " [Read Only (non-sharable)]";
    case 2:
      return " [Read/Write (non-sharable)]";
    case 18:
      return " [Read/Write (exclusive)]";
    case 64:
      return " [Read Only (sharable)]";
    case 66:
      return " [Read/Write (sharable)]";
    default:
      return " [UNKNOWN]";
  }
}

// Text of up to 80 characters is unchanged; longer text becomes 83 characters with the dots.
std::string Shortened(const std::string& text) { return text.size() > 80 ? text.substr(0, 80) + "..." : text; }

std::string ExpressionText(const ParseBufferStruct* expr) {
  // Without the parser's routine the text is empty, so the Filter or While line still appears but
  // shows no expression.
  return ParserRoutines.ExprText != nullptr ? ParserRoutines.ExprText(expr) : std::string();
}

// The area must exist; DisplayStatus skips the empty slots before calling.
void AreaStatus(uint8_t n) {
  WorkAreaType& area = *WorkArea[n];
  const dbfRecord& t = area.Dbf;
  Alternate.WriteLn("   Workarea: " + IntToStr(n));
  Alternate.WriteLn("   File name: " + t.FileName + "   Alias: " + area.AliasName);
  std::string position = "   Record: " + IntToStr(t.CurrentRecord) + " of " + IntToStr(t.RecordCount);
  // Tested before EndOfFile, so a table without records is reported as empty rather than as past
  // its end.
  if (t.RecordCount == 0)
    position += " (Empty File)";
  else if (t.EndOfFile)
    position += " (Past End of File)";
  Alternate.WriteLn(position);
  if (t.IsLinkedList)
    Alternate.WriteLn("   Stored on the Heap");
  else
    Alternate.WriteLn("   Open mode:" + ModeWords(t.OpenMode));
  Alternate.WriteLn("   Record size: " + IntToStr(t.RecordLength) +
                    " bytes, native record: " + IntToStr(area.UserBufferSize) + " bytes");
  if (t.HasMemo)
    Alternate.WriteLn("   Memo file: " + ReplaceExt(t.FileName, MemoExtension(MemoKindOfVersion(t.HeaderProlog[0]))));
  // Tags are listed only when the area has an index and the index routines are present; each
  // further routine is tested before its use.
  if (area.Mdx != nullptr && IndexRoutines.TagName != nullptr) {
    // The index routines take no area argument, so area n is selected for them until this block
    // ends.
    SaveAndRestore<uint8_t> keep(&Selected, n);
    // OrderKeyFunc returns a function; the second pair of parentheses in the next line calls it to
    // get the key text.
    if (IndexRoutines.OrderKeyFunc != nullptr && IndexRoutines.OrderKeyFunc() != nullptr)
      Alternate.WriteLn("   Order key: " + IndexRoutines.OrderKeyFunc()());
    for (uint8_t tag = 1; tag <= 47; ++tag) {
      std::string name;
      IndexRoutines.TagName(tag, name);
      // The first tag number without a name ends the list.
      if (name.empty()) break;
      std::string key;
      // The key is the text the tag's function returns now, and the length shown is the size of
      // that text.
      if (IndexRoutines.TagKeyFunc != nullptr && IndexRoutines.TagKeyFunc(tag) != nullptr)
        key = IndexRoutines.TagKeyFunc(tag)();
      std::string line =
          "   Tag: " + name + "  Key length: " + IntToStr(static_cast<int64_t>(key.size())) + "  Key: " + key + "  ";
      // Without a routine to ask, a tag is reported as ascending.
      const bool ascending = IndexRoutines.TagAscending == nullptr || IndexRoutines.TagAscending(tag);
      line += ascending ? "ASCENDING" : " DESCENDING";
      if (IndexRoutines.TagSoundex != nullptr && IndexRoutines.TagSoundex(tag)) line += "     Soundex Index";
      Alternate.WriteLn(line);
    }
  }
  // An expression takes precedence: the procedure line appears only when no expression is set. The
  // While lines follow the same rule.
  if (area.FilterExpr != nullptr)
    Alternate.WriteLn("   Filter: " + Shortened(ExpressionText(area.FilterExpr)));
  else if (area.FilterRoutine != nullptr)
    Alternate.WriteLn("   Filter procedure active");
  if (area.WhileExpr != nullptr)
    Alternate.WriteLn("   While: " + Shortened(ExpressionText(area.WhileExpr)));
  else if (area.WhileRoutine != nullptr)
    Alternate.WriteLn("   While procedure active");
  if (area.RelationRoutine != nullptr) Alternate.WriteLn("   Database is related to one or more child databases");
  if (area.Exclusive) Alternate.WriteLn("   EXCLUSIVE");
  switch (area.LockState) {
    case FileLocked:
      Alternate.WriteLn("   File is locked");
      break;
    case AppendLocked:
      Alternate.WriteLn("   File is locked for appending only");
      break;
    case RecordLocked:
    case OtherRecordsAreLocked:
      Alternate.WriteLn("   " + IntToStr(area.LockCount) + " records locked");
      break;
    default:
      Alternate.WriteLn("   No locks active");
      break;
  }
}

}  // namespace

// Starts at the current record, not at the top, and leaves the table on the record after the last
// one listed, so repeated calls with " NEXT n " page through it.
void List(const std::string& options_text) {
  EngineCall call("List");
  WorkAreaType* area = CurrentWorkArea();
  if (area == nullptr || area->Dbf.RecordCount == 0) return;
  // Padding lets an option match at either end of the text: "off" becomes " OFF ".
  const std::string options = " " + Upper(options_text) + " ";
  const bool numbers = options.find(" OFF ") == std::string::npos;
  // A limit of -1 never reaches 0, because only positive values are counted down, so the loop then
  // runs to the end of the table.
  int64_t left = NextCount(options);
  const uint8_t area_number = Selected;
  while (!dEOF() && DBFError == 0 && left != 0) {
    std::string line;
    if (numbers) line = LPad(IntToStr(RecNo()), 6) + " ";
    line += Deleted() ? "* " : "  ";
    for (int n = 1; n <= FieldCount(); ++n) line += SField(n) + " ";
    // A failed write ends the listing at once, without the final flush.
    if (Alternate.WriteLn(line) != 0) return;
    if (left > 0) --left;
    // Skip moves the selected area, so the listed one is selected again in case building the line
    // changed it.
    Selected = area_number;
    Skip(1);
  }
  Alternate.Flush();
}

void DisplayStatus() {
  EngineCall call("DisplayStatus");
  // Puts the caller's selection back on return.
  SaveAndRestore<uint8_t> keep(&Selected);
  Alternate.WriteLn("Currently selected work area: " + IntToStr(Selected));
  int open_files = 0;
  // Covers the engine's own transfer area as well as the user areas.
  for (uint8_t n = 1; n <= kAllAreas; ++n) {
    if (WorkArea[n] == nullptr) continue;
    const dbfRecord& t = WorkArea[n]->Dbf;
    // A table file and its memo file count as one each; an in-memory table has no open file to
    // count.
    if (t.File.IsOpen()) ++open_files;
    if (t.HasMemo) ++open_files;
    AreaStatus(n);
  }
  Alternate.WriteLn("Memory Available = " + IntToStr(MemAvail()));
  Alternate.WriteLn(std::string("Console=") + OnOff(Console_On) + "  Deleted=" + OnOff(IgnoreDel));
  Alternate.WriteLn(std::string("Safety =") + OnOff(Safety_On) + "  Flush  =" + OnOff(FlushEnabled) +
                    "  Print  =" + OnOff(Print_On));
  Alternate.WriteLn(std::string("Alternate =") + OnOff(Alternate_On) + "  Alternate file =" + AlternateName);
  Alternate.WriteLn("Filemode = " + IntToStr(DbfFileMode));
  Alternate.WriteLn("Open files = " + IntToStr(open_files));
  Alternate.Flush();
}

}  // namespace kx
