// The table component's stored field list, creating a missing table,
// opening it with the clauses its properties ask for, and the policy that
// keeps or rebuilds its production index at each open.
#include <algorithm>

#include "components/kxdbf.h"
#include "components/kxmsg.h"
#include "components/ucommon.h"
#include "engine/common/kxutils.h"
#include "engine/index/kxndx.h"
#include "engine/index/kxndx_sema.h"
#include "engine/table/dbf4.h"
#include "platform/os/codepage.h"

namespace kx {

namespace {

// Item n (1-based) of a comma-separated line, trimmed.
std::string Item(const std::string& line, int n) {
  // Each turn moves past one comma. For item 3 of "NAME, C, 10, 0" the start goes from 0 to 5 to
  // 8, and the text up to the next comma is " 10", trimmed to "10". A line with too few items
  // gives an empty string.
  size_t from = 0;
  for (int i = 1; i < n && from != std::string::npos; ++i) {
    from = line.find(',', from);
    if (from != std::string::npos) ++from;
  }
  if (from == std::string::npos) return "";
  const size_t to = line.find(',', from);
  return TrimALL(line.substr(from, to == std::string::npos ? std::string::npos : to - from));
}

}  // namespace

// ---- The stored field list --------------------------------------------------------------

TKxFileDataSet::LineKind TKxFileDataSet::ReadFieldLine(const std::string& line, TFieldDefinition& field) {
  field.Name = Item(line, 1).substr(0, 10);
  const std::string type = Item(line, 2);
  // A missing type becomes a blank, which CheckFieldRecord then turns into 'C'.
  field.Type = type.empty() ? ' ' : type[0];
  field.Len = IntegerVal(Item(line, 3));
  field.Dec = IntegerVal(Item(line, 4));
  // Placeholders leave before CheckFieldRecord, which would otherwise turn the unknown type 'X'
  // into a character field and warn about it.
  if (field.Type == 'X') return LineKind::kPlaceholder;
  // In a virtual file a memo field becomes a ten-digit number, wide enough to show a reference but
  // with no memo text behind it.
  if (VirtualFile() && field.Type == 'M') field = {field.Name, 'N', 10, 0};
  return CheckFieldRecord(field) ? LineKind::kField : LineKind::kInvalid;
}

bool TKxFileDataSet::DefineFieldRecord(const std::string& line, TFieldDefinition& field) {
  return ReadFieldLine(line, field) == LineKind::kField;
}

// Corrects the definition in place, warns if anything changed, and returns false only when the
// result still does not fit a byte. N,25,20 becomes N,20,18, and N,5,4 becomes N,5,3 because two
// places are kept for the point and a leading digit. Types are matched by case, so 'n' turns into
// 'C'.
bool TKxFileDataSet::CheckFieldRecord(TFieldDefinition& field) {
  const TFieldDefinition given = field;
  if (std::string("CDFLMN").find(field.Type) == std::string::npos || field.Type == '\0') field.Type = 'C';
  if (field.Type == 'N') {
    field.Len = std::min(field.Len, 20);
    field.Dec = std::min(field.Dec, 18);
    // Never below zero: a byte would store it as 255.
    if (field.Dec > 0 && field.Len - field.Dec < 2) field.Dec = std::max(0, field.Len - 2);
  }
  if (field.Type == 'C' && field.Len > 254) field = {field.Name, 'C', 254, 0};
  if (field.Type != given.Type || field.Len != given.Len || field.Dec != given.Dec) {
    KxWarningRaw("Invalid field definition for %s: %s,%s,%d,%d. Will use corrected definition: %s,%s,%d,%d",
                 {Name(), given.Name, std::string(1, given.Type), int64_t{given.Len}, int64_t{given.Dec}, field.Name,
                  std::string(1, field.Type), int64_t{field.Len}, int64_t{field.Dec}});
  }
  // A number a header byte cannot hold would wrap into another definition.
  return field.Len >= 0 && field.Len <= 255 && field.Dec >= 0 && field.Dec <= 255;
}

namespace {

// Writes the form that ReadFieldLine parses, such as "name, C, 10, 0". The three commas matter,
// since CreateTheDatabase refuses a line with any other number.
std::string FieldLine(const std::string& name, char type, int len, int dec) {
  return os::LowerCase(name.substr(0, 10)) + ", " + std::string(1, type) + ", " + std::to_string(len) + ", " +
         std::to_string(dec);
}

// Lines are compared as plain text from their first character, so the field name decides the order
// before type and length do.
void SortIf(dataset::TStringList& lines, bool sorted) {
  if (!sorted) return;
  std::vector<std::string> copy = lines.Lines();
  std::sort(copy.begin(), copy.end());
  lines.Clear();
  for (const auto& line : copy) lines.Add(line);
}

}  // namespace

void TKxFileDataSet::GetStoredFieldList(dataset::TStringList& lines, bool sorted) {
  lines.Clear();
  for (const auto& line : DbfFields().Lines()) lines.Add(line);
  SortIf(lines, sorted);
}

// Lists the fields of the open table as they are, while GetStoredFieldList gives the lines kept in
// the component. Without field properties the list comes back empty.
void TKxFileDataSet::GetCurrentFieldList(dataset::TStringList& lines, bool sorted) {
  lines.Clear();
  if (FieldProps() == nullptr) return;
  const TDbfFieldProps& props = *FieldProps();
  for (int i = 1; i <= props.FieldCount(); ++i) {
    lines.Add(FieldLine(props.Field(i), props.FieldType(i), props.FieldLen(i), props.FieldDec(i)));
  }
  SortIf(lines, sorted);
}

void TKxFileDataSet::UpdateStoredFieldList() {
  // Outside the designer the stored list stays as it was set, so opening a table at run time
  // cannot replace the definition a missing table is created from.
  if (!InState(dataset::csDesigning)) return;
  DbfFields().Clear();
  for (int i = 1; i <= kx::FieldCount(); ++i) {
    TFieldDefinition field{os::LowerCase(kx::Field(i).substr(0, 10)), kx::FieldType(i), kx::FieldLen(i),
                           kx::FieldDec(i)};
    CheckFieldRecord(field);
    DbfFields().Add(FieldLine(field.Name, field.Type, field.Len, field.Dec));
  }
}

// ---- The designer's grid of index lines -------------------------------------------------------

namespace {

// Column 1 holds three rows per tag: "TAG,D,U", the key expression, the FOR line.
constexpr int kIndexColumn = 1;
constexpr int kRowsPerTag = 3;

}  // namespace

void TKxFileDataSet::IndexListToGrid(dataset::TStringGrid& grid) {
  if (index_list_.Count() == 0) {
    std::string mdx_name = ReplaceExt(DbfFileName(), "MDX");
    // A bare name would be looked for beside whatever table is selected.
    if (FSplit(mdx_name).Dir.empty()) mdx_name = "./" + mdx_name;
    std::vector<std::string> lines;
    kx::IndexInfo(lines, mdx_name);
    for (const auto& line : lines) index_list_.Add(line);
  }
  // Exactly the rows of the list, so no rows of an earlier list come back.
  grid.SetColCount(std::max(grid.ColCount(), kIndexColumn + 1));
  // Row 0 is left for the heading, so two tags need 1 + 2 * 3 = 7 rows, with the second tag
  // starting at row 4.
  grid.SetRowCount(1 + NumberOfIndexes() * kRowsPerTag);
  for (int tag = 0; tag < NumberOfIndexes(); ++tag) {
    const std::string& line = index_list_[2 * tag];
    size_t third = line.find(',');
    // Stops at the third comma, because the key expression after it may hold commas of its own.
    // "NAME,F,T,STR(A,5)" splits into "NAME,F,T" and "STR(A,5)".
    for (int i = 1; i < 3 && third != std::string::npos; ++i) third = line.find(',', third + 1);
    const int row = 1 + tag * kRowsPerTag;
    grid.Cells(kIndexColumn, row) = line.substr(0, third);
    grid.Cells(kIndexColumn, row + 1) = third == std::string::npos ? "" : line.substr(third + 1);
    grid.Cells(kIndexColumn, row + 2) = index_list_[2 * tag + 1];
  }
}

void TKxFileDataSet::IndexGridToList(const dataset::TStringGrid& grid) {
  index_list_.Clear();
  // Rows past the end read as empty, so a last group with fewer than three rows can still be
  // taken.
  auto cell = [&](int row) { return row < grid.RowCount() ? grid.Cells(kIndexColumn, row) : std::string(); };
  for (int row = 1; row < grid.RowCount(); row += kRowsPerTag) {
    // Three blank rows, such as an editor leaves at the end, name no tag.
    if (TrimAll(cell(row) + cell(row + 1) + cell(row + 2)).empty()) continue;
    // Puts back the comma that IndexListToGrid removed, giving the two lines per tag that TagArray
    // reads.
    index_list_.Add(cell(row) + "," + cell(row + 1));
    index_list_.Add(cell(row + 2));
  }
}

// Text should hold no comma, since Str2IndexItem ends it at the second one. Text2 comes last and
// may contain them.
std::string IndexItem2Str(const TIndexItem& item) {
  return std::to_string(item.Number) + "," + TrimAll(item.Text) + "," + TrimAll(item.Text2);
}

// Splits at the first two commas only: "3,NAME,A,B" gives Number 3, Text "NAME" and Text2 "A,B".
// Parts that are missing keep the defaults of TIndexItem, and Text2 is cut to 100 characters.
TIndexItem Str2IndexItem(const std::string& text) {
  TIndexItem item;
  const size_t first = text.find(',');
  const std::string number = text.substr(0, first);
  if (!number.empty()) item.Number = static_cast<uint8_t>(IntegerVal(number));
  if (first == std::string::npos) return item;
  const size_t second = text.find(',', first + 1);
  item.Text = text.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
  if (second != std::string::npos) item.Text2 = text.substr(second + 1, 100);
  return item;
}

bool TKxFileDataSet::CreateTheDatabase() {
  if (DbfFields().Count() <= 0) {
    KxWarning(57605);
    return false;
  }
  std::vector<FieldRecord> fields;
  for (const std::string& line : DbfFields().Lines()) {
    if (CountOf(",", line) != 3) return false;
    TFieldDefinition field;
    const LineKind kind = ReadFieldLine(line, field);
    // One bad line gives up the whole creation before CreateDbf is called, so no table with part
    // of the fields is made.
    if (kind == LineKind::kInvalid) return false;
    if (kind == LineKind::kPlaceholder) continue;
    FieldRecord record;
    record.Fldname = field.Name;
    record.FieldType = field.Type;
    // The casts lose nothing, because CheckFieldRecord has refused lengths and decimals outside 0
    // to 255.
    record.FieldLen = static_cast<uint8_t>(field.Len);
    record.FieldDec = static_cast<uint8_t>(field.Dec);
    fields.push_back(record);
  }
  SaveAndRestore<bool> no_halt(&AutoHalt, false);
  dbfRecord table;
  CreateDbf(table, DbfFileName(), static_cast<int32_t>(fields.size()), fields.data());
  return DBFError == 0;
}

// ---- Opening -------------------------------------------------------------------------------------

void TKxFileDataSet::UseTable(const std::string& file_name) {
  // Builds one command line for the engine, such as "CUST.DBF EXCLUSIVE ALIAS Table1". The alias
  // comes from the component's name and is left out when that is blank.
  std::string command = file_name;
  if (exclusive_) command += " EXCLUSIVE";
  const std::string alias = TrimAll(Name());
  if (!alias.empty()) command += " ALIAS " + alias;
  SaveAndRestore<bool> fix_count(&kx::AutoFixRecCount, auto_fix_rec_count_);
  // A table open for writing keeps the file mode already in force. A read-only one gets 0 when
  // exclusive and 64 when shared. The old mode returns when this method ends.
  const uint16_t mode = !ReadOnly() ? FileModeOverride : exclusive_ ? uint16_t{0} : uint16_t{64};
  SaveAndRestore<uint16_t> file_mode(&FileModeOverride, mode);
  if (encrypt_proc_ != nullptr || decrypt_proc_ != nullptr) {
    UseEncrypted(command, nullptr, 0, encrypt_proc_, decrypt_proc_);
  } else {
    Use(command);
  }
}

bool TKxFileDataSet::OpenDbfRunTime(const std::string& file_name) {
  // The tests run left to right, so creation is tried only when it is asked for and the file is
  // missing. After a failed creation the open is still tried, and its error decides the result.
  if (create_if_not_found_ && !FileExists(file_name) && !CreateTheDatabase()) {
    KxWarningFmt(57601, {DbfFileName()});
  }
  // Clears what the creation step may have left, so the test after UseTable sees only the error of
  // the open.
  DropError();
  UseTable(file_name);
  if (DBFError != 0) return false;
  // The dataset takes this area as its own only once the open is done.
  OpenIndexesOfSelected();
  return true;
}

// ---- The production index ---------------------------------------------------------------------------

std::vector<TTagInfo> TKxFileDataSet::TagArray() const {
  std::vector<TTagInfo> tags;
  // Lines are taken in pairs, and a last line without its FOR partner is passed over.
  for (int i = 0; i + 1 < index_list_.Count(); i += 2) {
    const std::string& line = index_list_[i];
    const size_t comma = line.find(',');
    TTagInfo tag;
    tag.TagName = line.substr(0, std::min<size_t>(comma, 10));
    if (comma != std::string::npos) {
      // The flags are read by position, one character each. In "NAME,T,F,UPPER(NAME)" the first
      // comma is at 4, so 'T' at 5 means descending, 'F' at 7 means not unique, and the key starts
      // at 9.
      tag.Descending = line.size() > comma + 1 && line[comma + 1] == 'T';
      tag.Unique = line.size() > comma + 3 && line[comma + 3] == 'T';
      tag.KeyExpr = line.size() > comma + 5 ? line.substr(comma + 5, 220) : "";
    }
    tag.ForExpr = index_list_[i + 1].substr(0, 220);
    tags.push_back(tag);
  }
  tags.emplace_back();  // the empty name that ends the list
  return tags;
}

// Settles what to do with the index file and returns ciAlways when it must be built. In the
// ciNotFound case it also opens the index, so the caller has nothing left to do.
TCreateIndexType TKxFileDataSet::IndexPolicyOnDisk(const std::string& mdx_name) {
  TCreateIndexType policy = create_index_;
  if (!FileExists(mdx_name)) return ciAlways;
  // The semaphore survives its erase only while another program uses the index.
  const std::string semaphore = SemaphoreFilename();
  EraseFile(semaphore);
  // With another program on the index, a rebuild or header check is changed to simply opening it.
  if ((policy == ciAlways || policy == ciVerifyHeader) && FileExists(semaphore)) policy = ciNotFound;
  DropError();
  if (policy == ciVerifyHeader) {
    std::vector<std::string> lines;
    kx::IndexInfo(lines, mdx_name);
    // The lines must match exactly, in order and spelling. A match goes on to the opening step
    // below, and a difference leads to a rebuild.
    policy = lines == index_list_.Lines() ? ciNotFound : ciAlways;
    DropError();
  }
  if (policy == ciNotFound) {
    kx::SetIndexTo(mdx_name);
    // Only these three codes turn a failed open into a rebuild. Another error stays in DBFError
    // and the file is left alone.
    if (DBFError == 2 || DBFError == 222 || DBFError == 223) {
      policy = ciAlways;
      DropError();
    }
  }
  return policy;
}

void TKxFileDataSet::BuildIndex(const std::string& mdx_name) {
  const std::vector<TTagInfo> tags = TagArray();
  bool can_make = true;
  if (OnBeforeMakeIndex) OnBeforeMakeIndex(mdx_name, can_make);
  if (!can_make) {
    // A handler that refuses the build also has the table's index flag cleared, so a later open
    // does not expect an index.
    SetProductionIndex(false);
    return;
  }
  {
    std::unique_ptr<TKxProgress100> progress;
    if (ShowProgress()) {
      progress = std::make_unique<TKxProgress100>("Indexing " + mdx_name + "...");
      SetIndexProgressTo([window = progress.get()] { window->DoProgress(); }, 100);
    }
    struct ProgressOff {
      // Locals are destroyed in reverse order, so the callback is removed before the progress
      // window it points to, even when MakeIndex throws.
      ~ProgressOff() { SetIndexProgressTo(nullptr, 0); }
    } progress_off;
    // Only a pointer is passed, with no count, so the empty entry TagArray adds last is what marks
    // the end.
    kx::MakeIndex(tags.data(), mdx_name);
  }
  // The handler runs before the new index is opened, and also when MakeIndex has left an error.
  if (OnAfterMakeIndex) OnAfterMakeIndex(mdx_name);
  if (DBFError == 0) kx::SetIndexTo(mdx_name);
}

bool TKxFileDataSet::OpenIndexes() {
  if (!InState(dataset::csDesigning) && SelectThisArea("OpenIndexes")) OpenIndexesOfSelected();
  return true;
}

void TKxFileDataSet::OpenIndexesOfSelected() {
  if (InState(dataset::csDesigning)) return;
  TCreateIndexType policy = create_index_;
  if (NumberOfIndexes() > 0) {
    // A flag already set needs no write to the header other programs share.
    if (!HasProductionIndex()) SetProductionIndex(true);
  } else if (HasProductionIndex()) {
    // The table has an index but the component lists no tags, so there is nothing to compare or
    // build from and the file is only opened.
    policy = ciNever;
  } else {
    return;
  }
  const std::string mdx_name = ReplaceExt(DbfFileName(), "MDX");
  if (policy == ciNever) {
    kx::SetIndexTo(mdx_name);
    return;
  }
  SaveAndRestore<bool> no_halt(&AutoHalt, false);
  // Any other policy needs no further step, since IndexPolicyOnDisk has already tried the open
  // where one was due.
  if (IndexPolicyOnDisk(mdx_name) == ciAlways) BuildIndex(mdx_name);
}

}  // namespace kx
