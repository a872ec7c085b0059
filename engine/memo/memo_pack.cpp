// Packing a memo file, and replacing it by an empty one.
//
// The packed file is built beside the old one, and so is a copy of the
// table holding the new references; both are forced to disk while the table
// still refers to the old file. Then the memo file is renamed over the old
// one and the table copy over the table. A crash between the two renames
// leaves the table copy behind, which the next open of the table puts in
// place (kxdbflow_rebuild.cpp), so the table never points into the wrong
// memo file for long; a crash before them leaves the old pair.
#include <algorithm>
#include <system_error>

#include "engine/common/kxutils.h"
#include "engine/memo/memo_internal.h"
#include "engine/table/dbf4_locks.h"
#include "platform/os/errors.h"

namespace kx {

using namespace memo;

namespace {

constexpr uint16_t kPackFileMode = os::kModeReadWrite | os::kShareDenyAll;

// One memo reference of one record, as stored and as it becomes.
struct Reference {
  int32_t record = 0;
  const FieldRecord* field = nullptr;
  std::string stored;
  std::string packed;
};

uint64_t RecordOffset(const dbfRecord& t, int32_t n) {
  return uint64_t{t.HeaderLength} + static_cast<uint64_t>(n - 1) * t.RecordLength;
}

bool Coded(const dbfRecord& t) { return t.Encrypt != nullptr || t.Decrypt != nullptr; }

// The record as stored, decoded when the table codes its records. No code
// page conversion: only the digits of the references are wanted.
int ReadRecord(dbfRecord& t, int32_t n, std::string* record) {
  record->assign(t.RecordLength, ' ');
  if (int rc = t.File.ReadAt(RecordOffset(t, n), record->data(), record->size()); rc != 0) return rc;
  if (Coded(t))
    EncryptDecrypt(false, false, t.Decrypt, reinterpret_cast<uint8_t*>(record->data()), t.RecordLength, t.RecordLength);
  return 0;
}

int WriteField(dbfRecord& t, int32_t n, const FieldRecord& f, const std::string& text) {
  if (!Coded(t)) return t.File.WriteAt(RecordOffset(t, n) + f.FieldOffset, text.data(), text.size());
  std::string record;
  if (int rc = ReadRecord(t, n, &record); rc != 0) return rc;
  record.replace(f.FieldOffset, f.FieldLen, text);
  EncryptDecrypt(true, false, t.Encrypt, reinterpret_cast<uint8_t*>(record.data()), t.RecordLength, t.RecordLength);
  return t.File.WriteAt(RecordOffset(t, n), record.data(), record.size());
}

// A reference right-aligned in the field; none is blank, which every reader
// takes for "no memo".
std::string ReferenceText(int32_t reference, uint8_t length) {
  if (reference == 0) return std::string(length, ' ');
  std::string text = IntToStr(reference);
  return text.size() >= length ? text.substr(text.size() - length) : std::string(length - text.size(), ' ') + text;
}

int32_t StoredReference(const std::string& text) {
  int64_t value = 0;
  if (!PascalVal(TrimAll(text), &value)) return 0;
  return static_cast<int32_t>(std::clamp<int64_t>(value, -INT32_MAX, INT32_MAX));
}

int WriteReferences(dbfRecord& t, const std::vector<Reference>& references, bool packed) {
  for (const Reference& r : references)
    if (int rc = WriteField(t, r.record, *r.field, packed ? r.packed : r.stored); rc != 0) return rc;
  return t.File.Sync();
}

// The file being built; erased unless it became the memo file.
class PackedFile {
 public:
  PackedFile(const MemoAreaType& old, const dbfRecord& table) {
    memo.Kind = old.Kind;
    memo.BlockSize = old.BlockSize;
    memo.FullName = PackedMemoName(table.FileName);
  }
  ~PackedFile() {
    if (kept_) return;
    IgnoreError(static_cast<uint16_t>(memo.File.Close()));
    IgnoreError(static_cast<uint16_t>(os::EraseFile(memo.FullName)));
  }
  void Keep() { kept_ = true; }
  // Pads the file to whole blocks; the end offset, 0 on a failed write.
  uint64_t Pad(int* rc) {
    const uint64_t size = FileSize(memo, rc);
    if (*rc != 0) return 0;
    if (memo.Kind == 131 && size == 513) return 512;
    const uint64_t rest = size % memo.BlockSize;
    if (rest == 0) return size;
    std::vector<uint8_t> zeros(memo.BlockSize - rest, 0);
    *rc = memo.File.WriteAt(size, zeros.data(), zeros.size());
    return *rc == 0 ? size + zeros.size() : 0;
  }
  // Header bytes 0..3 and everything on disk, then closed.
  int Finish() {
    int rc = 0;
    const uint64_t size = FileSize(memo, &rc);
    if (rc == 0)
      rc = WriteHeaderWord(memo.File, memo.Kind, static_cast<uint32_t>((size + memo.BlockSize - 1) / memo.BlockSize));
    if (rc == 0) rc = memo.File.Sync();
    const int close_rc = memo.File.Close();
    return rc != 0 ? rc : close_rc;
  }

  MemoAreaType memo;

 private:
  bool kept_ = false;
};

}  // namespace

void PackMemo() {
  EngineCall call("PackMemo");
  if (RequireMemo(call.tag())) return;
  WorkAreaType& area = *Area();
  dbfRecord& t = area.Dbf;
  MemoAreaType& memo = *area.MemoArea;
  const std::string name = MemoFileName();
  int rc = 0;
  const uint64_t old_size = FileSize(memo, &rc);
  if (rc != 0) {
    MemoError(rc, call.tagged(name));
    return;
  }
  if (DiskFreeKbUNC(memo.File.os_path()) < static_cast<int64_t>(old_size / 1024)) {
    MemoError(1012, name + " [PackMemofile]");
    return;
  }
  PackedFile packed(memo, t);
  CreateMemofilePrim(packed.memo.FullName, memo.Kind, memo.BlockSize, "PackMemofile");
  if (DBFError != 0) return;
  if (rc = packed.memo.File.Open(packed.memo.FullName, kPackFileMode); rc != 0) {
    RecordCode(static_cast<uint16_t>(rc));
    return;
  }

  std::vector<Reference> references;
  int32_t dangling_block = 0, dangling_record = 0;
  std::string record;
  for (int32_t n = 1; n <= t.RecordCount; ++n) {
    if (rc = ReadRecord(t, n, &record); rc != 0) {
      MemoError(rc, call.tagged(t.FileName));
      return;
    }
    AdvanceRotor();
    for (const FieldRecord& f : t.Fields) {
      if (f.FieldType != 'M') continue;
      const std::string stored = record.substr(f.FieldOffset, f.FieldLen);
      const int32_t block = StoredReference(stored);
      if (block == 0) continue;
      const uint64_t end = packed.Pad(&rc);
      if (rc != 0) {
        MemoError(1005, name);
        return;
      }
      int32_t reference = 0;
      if (BlockOffset(memo, block) + 1 < old_size) {
        reference = CopyMemoData(memo, t.Decrypt, packed.memo, t.Encrypt, block, end, &rc);
        if (rc != 0) {
          MemoError(rc, call.tagged(name));
          return;
        }
      } else if (dangling_block == 0) {
        dangling_block = AbsBlock(block);
        dangling_record = n;
      }
      references.push_back(Reference{n, &f, stored, ReferenceText(reference, f.FieldLen)});
    }
  }
  if (rc = packed.Finish(); rc != 0) {
    MemoError(29, call.tagged(name));
    return;
  }

  // Declared after the packed file, so that on every way out it is erased
  // first: the copy alone beside the table means the memo file was replaced.
  TableCopy copy;
  rc = copy.Begin(t, RewrittenTableName(t.FileName));
  if (rc == 0) rc = copy.CopyRecords(t, false);
  if (rc == 0) rc = WriteReferences(copy.table(), references, true);
  if (rc == 0) rc = copy.Finish();
  if (rc != 0) {
    MemoError(rc, call.tagged(t.FileName));
    return;
  }
  ResetDescriptor(memo, false);
  IgnoreError(static_cast<uint16_t>(memo.File.Close()));
  memo.MemoLocked = false;
  uint16_t lost_lock = 0;
  rc = os::ReplaceFile(packed.memo.FullName, memo.FullName);
  if (rc == 0) {
    packed.Keep();
    if (int table_rc = copy.Replace(t); table_rc != 0) {
      // The references are rewritten in place instead; should that fail
      // too, the copy stays for the next open to put in place.
      if (WriteReferences(t, references, true) != 0) copy.Keep();
      rc = table_rc;
    } else {
      lost_lock = RetakeLocks(area);
    }
  }
  const int replace_rc = rc;
  if (rc = memo.File.Open(memo.FullName, OpenMode(area)); rc != 0) {
    delete area.MemoArea;
    area.MemoArea = nullptr;
    MemoError(rc, "Memo file not found: " + name + " [PackMemofile]");
    return;
  }
  if (replace_rc != 0) {
    MemoError(replace_rc, call.tagged(name));
    return;
  }
  // Cached and current copies of the records still hold the old references.
  FreePeekCacheOf(area.AliasName);
  if (t.CurrentRecord >= 1 && t.CurrentRecord <= t.RecordCount) {
    GetDbfRecord(t, t.CurrentRecord);
    if (DBFError != 0) return;
    ExportData(area);
  }
  if (dangling_block != 0)
    MemoError(1003, call.tagged(name + " Memo block # " + IntToStr(dangling_block) + " Record # " +
                                IntToStr(dangling_record)));
  else if (lost_lock != 0)
    MemoError(lost_lock, call.tagged("Lock lost on reopening " + t.FileName));
}

void PackMemoFile() {
  EngineCall call("PackMemofile");
  if (RequireMemo(call.tag())) return;
  if (!Area()->Exclusive) {
    MemoError(225, call.tagged(""));
    return;
  }
  PackMemo();
}

void RecreateMemoFile() {
  EngineCall call("RecreateMemoFile");
  if (RequireMemo(call.tag())) return;
  const MemoAreaType& memo = *SelectedMemo();
  const std::string name = memo.FullName;
  const uint8_t kind = memo.Kind;
  const uint16_t block_size = memo.BlockSize;
  const std::string table = RemoveExt(Area()->Dbf.FileName);
  CloseMemoFile();
  if (DBFError != 0) return;
  CreateMemofilePrim(name, kind, block_size, "Zap()");
  if (DBFError != 0) return;
  OpenMemoFile(table);
}

}  // namespace kx
