// kx check: the table's header against the file (record count, partial
// record, end-of-file byte), every memo reference against the memo file,
// then every tag of the production index walked
// leaf by leaf from the file: keys in order, and exactly the entries the
// records give (one per record that passes the tag's FOR expression, its
// key the key expression's value on that record; one per key value in a
// unique tag). Nothing is written: the index is opened read-only.
#include "tools/kx/check.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/common/coding.h"
#include "engine/common/pascal.h"
#include "engine/index/kxndx.h"
#include "engine/index/kxndx_open_internal.h"
#include "engine/memo/memo.h"
#include "engine/table/dbf4.h"
#include "platform/os/file.h"
#include "tools/kx/listing.h"

namespace kx::tool {

namespace {

constexpr size_t kMaxDepth = 32;
constexpr size_t kShownPerTag = 5;

using Entry = std::pair<std::string, int32_t>;  // key bytes, record

class Faults {
 public:
  void Add(const std::string& line) { lines_.push_back(line); }
  int Report() const {
    for (const std::string& line : lines_) std::printf("%s\n", EscapeControls(line).c_str());
    return lines_.empty() ? 0 : 1;
  }

 private:
  std::vector<std::string> lines_;
};

std::string LastError() {
  std::string text = KxLastErrorMessage();
  return text.empty() ? ErrorText(DBFError) : text;
}

void CheckTableFile(const std::string& path, Faults& faults) {
  os::File file;
  uint8_t head[12];
  uint64_t size = 0;
  if (file.Open(path, os::kModeRead | os::kShareDenyNone) != 0 || file.ReadAt(0, head, sizeof head) != 0 ||
      file.Size(&size) != 0) {
    faults.Add("table: the header cannot be read");
    return;
  }
  const uint32_t count = GetU32LE(head, 4);
  const uint16_t header_length = GetU16LE(head, 8), record_length = GetU16LE(head, 10);
  if (record_length == 0 || size < header_length) {
    faults.Add("table: header length " + std::to_string(header_length) + " beyond the file");
    return;
  }
  const uint64_t complete = (size - header_length) / record_length;
  const uint64_t rest = (size - header_length) % record_length;
  if (complete != count)
    faults.Add("table: the header counts " + std::to_string(count) + " records, the file holds " +
               std::to_string(complete));
  uint8_t last = 0;
  if (rest > 1) {
    faults.Add("table: a partial record of " + std::to_string(rest) + " bytes at the end");
  } else if (rest == 0 || file.ReadAt(size - 1, &last, 1) != 0 || last != 0x1A) {
    faults.Add("table: no end-of-file byte after the last record");
  }
}

// Every memo field's block number must lie inside the memo file: one past
// it points at what another program may write next, or at nothing.
void CheckMemoReferences(Faults& faults) {
  WorkAreaType& area = *CurrentWorkArea();
  dbfRecord& t = area.Dbf;
  const MemoAreaType* memo = area.MemoArea;
  if (!t.HasMemo || memo == nullptr || memo->BlockSize == 0) return;
  uint64_t size = 0;
  if (memo->File.Size(&size) != 0) {
    faults.Add("memo: the memo file's size cannot be read");
    return;
  }
  const uint64_t blocks = (size + memo->BlockSize - 1) / memo->BlockSize;
  size_t shown = 0;
  for (int32_t n = 1; n <= t.RecordCount && shown < kShownPerTag; ++n) {
    GetDbfRecord(t, n);
    if (DBFError != 0) {
      faults.Add("table: record " + std::to_string(n) + ": " + LastError());
      return;
    }
    for (const FieldRecord& f : t.Fields) {
      if (f.FieldType != 'M') continue;
      int64_t block = 0;
      const std::string text = TrimAll(t.RecordBuffer.substr(f.FieldOffset, f.FieldLen));
      if (text.empty() || !PascalVal(text, &block) || block == 0) continue;
      const uint64_t first = static_cast<uint64_t>(block < 0 ? -block : block);
      if (first < blocks) continue;
      faults.Add("memo: record " + std::to_string(n) + " field " + f.Fldname + " points at block " +
                 std::to_string(first) + ", past the memo file's " + std::to_string(blocks) + " blocks");
      ++shown;
    }
  }
}

// Every leaf entry under `page`, left to right; false (with a fault) when
// the tree cannot be walked.
bool WalkLeaves(const MdxFile& file, const TagCursor& c, uint32_t page, size_t depth, std::set<uint32_t>& seen,
                std::vector<Entry>& out, Faults& faults) {
  const std::string tag = "tag " + c.Name + ": ";
  if (depth > kMaxDepth || !seen.insert(page).second) {
    faults.Add(tag + "node " + std::to_string(page) + " met twice or too deep");
    return false;
  }
  MdxNode node;
  const uint16_t item = c.Header.ItemLength();
  DropError();
  if (!file.ReadNode(page, &node, item, MdxNodeOwner{c.Name, Selected, c.TagNo})) {
    faults.Add(tag + LastError());
    return false;
  }
  const uint32_t count = node.Count();
  if (node.IsLeaf(item)) {
    for (uint32_t i = 0; i < count; ++i)
      out.emplace_back(std::string(reinterpret_cast<const char*>(node.Key(i, item)), c.KeyLength()),
                       static_cast<int32_t>(node.Pointer(i, item)));
    return true;
  }
  for (uint32_t i = 0; i <= count; ++i)
    if (!WalkLeaves(file, c, node.Pointer(i, item), depth + 1, seen, out, faults)) return false;
  return true;
}

// The entries the records give the tag, in record order.
std::vector<Entry> ExpectedEntries(TagCursor& c, Faults& faults) {
  std::vector<Entry> expected;
  const int32_t count = CurrentWorkArea()->Dbf.RecordCount;
  for (int32_t r = 1; r <= count; ++r) {
    Dbf4RawGoNoSync(r);
    if (!ForHolds(c)) continue;
    std::string key = MakeKey(c);
    if (c.CharacterKey && key.size() < c.KeyLength()) key.append(c.KeyLength() - key.size(), ' ');
    if (key.size() != c.KeyLength()) {
      faults.Add("tag " + c.Name + ": record " + std::to_string(r) + " gives a key of length " +
                 std::to_string(key.size()));
      continue;
    }
    expected.emplace_back(std::move(key), r);
  }
  return expected;
}

void ReportDifferences(const std::string& tag, const std::vector<Entry>& missing, const std::vector<Entry>& extra,
                       Faults& faults) {
  for (size_t i = 0; i < missing.size() && i < kShownPerTag; ++i)
    faults.Add(tag + "no entry for record " + std::to_string(missing[i].second) + " key \"" + missing[i].first + "\"");
  for (size_t i = 0; i < extra.size() && i < kShownPerTag; ++i)
    faults.Add(tag + "an entry for record " + std::to_string(extra[i].second) + " key \"" + extra[i].first +
               "\" that no record gives");
  if (missing.size() + extra.size() > 2 * kShownPerTag)
    faults.Add(tag + std::to_string(missing.size()) + " entries missing, " + std::to_string(extra.size()) +
               " too many in all");
}

void CompareEntries(const TagCursor& c, std::vector<Entry> found, std::vector<Entry> expected, Faults& faults) {
  const std::string tag = "tag " + c.Name + ": ";
  for (size_t i = 1; i < found.size(); ++i) {
    const auto* a = reinterpret_cast<const uint8_t*>(found[i - 1].first.data());
    const auto* b = reinterpret_cast<const uint8_t*>(found[i].first.data());
    if (c.Compare(a, b, c.KeyLength()) > 0) {
      faults.Add(tag + "keys out of order at entry " + std::to_string(i + 1));
      break;
    }
  }
  std::sort(found.begin(), found.end());
  std::sort(expected.begin(), expected.end());
  std::vector<Entry> missing, extra;
  if (!c.Header.Unique()) {
    // Each record's entry against its key as the tag compares keys: other
    // programs write some numbers and blank dates in other bytes that the
    // comparison takes as the same key.
    std::multimap<int32_t, const std::string*> by_record;
    for (const Entry& f : found) by_record.emplace(f.second, &f.first);
    const auto same = [&c](const std::string& x, const std::string& y) {
      const auto* a = reinterpret_cast<const uint8_t*>(x.data());
      const auto* b = reinterpret_cast<const uint8_t*>(y.data());
      return c.Compare(a, b, c.KeyLength()) == 0 || (IsBlankDateKey(c, a) && IsBlankDateKey(c, b));
    };
    for (const Entry& e : expected) {
      auto [from, to] = by_record.equal_range(e.second);
      auto hit = std::find_if(from, to, [&](const auto& f) { return same(e.first, *f.second); });
      if (hit == to) {
        missing.push_back(e);
      } else {
        by_record.erase(hit);
      }
    }
    for (const auto& [record, key] : by_record) extra.emplace_back(*key, record);
    return ReportDifferences(tag, missing, extra, faults);
  }
  // A unique tag: one entry per key value, of any record that has it.
  std::set<std::string> keys;
  for (const Entry& f : found)
    if (!keys.insert(f.first).second || !std::binary_search(expected.begin(), expected.end(), f)) extra.push_back(f);
  for (const Entry& e : expected)
    if (keys.insert(e.first).second) missing.push_back(e);
  ReportDifferences(tag, missing, extra, faults);
}

void CheckIndex(Faults& faults) {
  // Read-only: a check never repairs, so what it reports is what it found.
  {
    SaveAndRestore<uint16_t> read_only(&FileModeOverride, os::kModeRead | os::kShareDenyNone);
    if (!SetIndexTo("")) {
      if (DBFError != 2) faults.Add("index: " + LastError());
      return;
    }
  }
  MdxDescriptorType& md = *MdxDescriptor();
  if (md.File.ChangeMarked()) faults.Add("index: marked as being changed by a program that ended");
  Set_Order_To(0);
  for (uint8_t n = 1; n <= md.File.header().TagCount(); ++n) {
    TagCursor* c = md.CursorOfTag(n);
    if (c == nullptr) continue;
    std::vector<Entry> found;
    std::set<uint32_t> seen;
    if (!WalkLeaves(md.File, *c, c->Header.RootPage(), 0, seen, found, faults)) continue;
    std::vector<Entry> expected = ExpectedEntries(*c, faults);
    if (c->Header.HasFor() && !c->Header.KeyPresent() && !expected.empty())
      faults.Add("tag " + c->Name + ": records pass its FOR expression, but the tag says none does");
    CompareEntries(*c, std::move(found), std::move(expected), faults);
  }
}

}  // namespace

int Check(const std::string& file) {
  AutoHalt = false;
  UseAnsiTables = true;
  Faults faults;
  Select(1);
  {
    // A file the user may only read is checked too.
    SaveAndRestore<uint16_t> read_only(&FileModeOverride, os::kModeRead | os::kShareDenyNone);
    Use(file);
  }
  if (DBFError != 0) {
    faults.Add("table: " + LastError());
    return faults.Report();
  }
  CheckTableFile(CurrentWorkArea()->Dbf.FileName, faults);
  CheckMemoReferences(faults);
  CheckIndex(faults);
  CloseDatabases();
  return faults.Report();
}

}  // namespace kx::tool
