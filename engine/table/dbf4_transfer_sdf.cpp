// Fixed-width text: CopyToSDF writes each record's data bytes as one line
// (or, with " DELIMITED" and for merges, the fields' texts); AppendFromSDF
// reads such lines back into records.
#include "engine/table/dbf4_internal.h"
#include "engine/table/dbf4_transfer.h"

namespace kx {

using namespace transfer_detail;

void CopyToSDF(const std::string& name_text) {
  const MergeRun merge = Merge();
  const std::string detail = Fit((merge.active ? " [CopyToMerge(" : " [CopyToSDF(") + name_text + ")]", 100);
  EngineCall call(merge.active ? "CopyToMerge" : "CopyToSDF");
  if (NotInUseError((merge.active ? "CopyToMerge(" : "CopyToSDF(") + name_text + ")")) return;
  const uint8_t area_number = Selected;
  WorkAreaType& area = *CurrentWorkArea();
  std::string name = name_text;
  const bool delimited = StripClauseKeepingCase(" DELIMITED", name);
  name = AddExt(name, "TXT");
  if (os::FileExists(name) && !SafetyConfirm("Overwrite " + name)) return;

  TextFileWriter out;
  if (int rc = out.Create(name); rc != 0) {
    SetError(rc, "File: " + name + detail);
    return;
  }
  const bool lines = delimited || merge.active;
  const LineFormat format = merge.active ? MergeFormat(merge.type) : DelimitedSdfFormat();
  if (merge.active) out.Write(MergeHeader(merge.type, area.Dbf));
  while (!dEOF() && DBFError == 0 && out.error() == 0) {
    if (!lines) {
      out.Write(std::string_view(area.Dbf.RecordBuffer).substr(1));
      out.Write("\r\n");
    } else {
      if (merge.routine != nullptr) {
        merge.routine();
        Selected = area_number;
      }
      out.Write(FormatLine(area, format, merge.routine != nullptr));
    }
    Skip(1);
  }
  if (DBFError != 0) return;  // the writer closes the file
  if (format.final_eof_mark || !merge.active) out.Write("\x1A");
  if (int rc = out.Close(); rc != 0) SetError(rc, "File: " + name + detail);
}

namespace {

// One line of SDF text into the record's data bytes. 0, or 266 for a full
// line that does not end there.
int ReadSdfLine(const std::string& text, size_t* at, std::string* data, bool* end_of_input) {
  size_t filled = 0;
  const size_t length = data->size();
  std::fill(data->begin(), data->end(), ' ');
  while (*at < text.size()) {
    const char c = text[(*at)++];
    if (c == '\n') return 0;
    if (c == '\r') continue;
    if (c == '\x1A') {
      // Whatever follows the marker is not part of the file.
      *end_of_input = true;
      return 0;
    }
    if (filled == length) return 266;
    (*data)[filled++] = c;
  }
  *end_of_input = true;
  return 0;
}

}  // namespace

void AppendFromSDF(const std::string& name_text, BoolFunc condition) {
  EngineCall call("AppendFromSDF");
  if (NotInUseError(call.tag())) return;
  const uint8_t area_number = Selected;
  WorkAreaType& area = *CurrentWorkArea();
  const std::string tag = " [AppendFromSDF(" + name_text + ")]";
  if (MultiUser && !area.Exclusive && area.LockState != FileLocked) {
    SetError(5, "File must be locked to append: " + area.Dbf.FileName + tag);
    return;
  }
  // Others may have appended before the lock was taken.
  RefreshRecCount(area);
  const std::string name = AddExt(Trim(name_text), "TXT");
  std::string text;
  if (int rc = ReadWholeFile(name, &text); rc != 0) {
    SetError(rc, "File: " + name + tag);
    return;
  }
  const bool indexed = detail::IndexIsActive();
  std::string data(area.Dbf.RecordLength > 0 ? area.Dbf.RecordLength - 1u : 0u, ' ');
  size_t at = 0;
  bool end_of_input = false;
  while (!end_of_input && at < text.size()) {
    if (text[at] == '\x1A') break;
    if (int rc = ReadSdfLine(text, &at, &data, &end_of_input); rc != 0) {
      SetError(rc, "SDF record does not end in LF." + tag);
      return;
    }
    area.Dbf.RecordBuffer = " " + data;
    if (indexed) {
      // Through the native record, so every open tag gets its key.
      ExportData(area);
      const bool accepted = condition == nullptr || condition();
      Selected = area_number;
      if (!accepted) continue;
      // The text read stays: a date through the native form would lose its
      // century with CenturyOn off.
      detail::AppendKeepingText();
    } else {
      if (condition != nullptr) {
        ExportData(area);
        const bool accepted = condition();
        Selected = area_number;
        if (!accepted) continue;
        area.Dbf.RecordBuffer = " " + data;
      }
      AppendDbf(area.Dbf);
    }
    if (DBFError != 0) return;
  }
  Skip(0);
}

}  // namespace kx
