// Peek and Poke: a field's stored bytes by record number, read directly from
// the file or from the program's one read cache of consecutive records.
#include <algorithm>
#include <cstring>

#include "engine/table/dbf4.h"
#include "engine/table/dbf4_filters.h"
#include "engine/table/dbf4_locks.h"

namespace kx {

namespace {

// Reads and overwrites the stored bytes of single fields, addressing records by number instead of
// moving the area. Reads go through one cache holding a run of consecutive records of a single
// alias; a miss refills it from the wanted record on, and a different alias or record length
// empties it first. Without a usable cache the file is read directly. Writes go straight to the
// file and then patch the cached copy, and the engine's other writers must do the same through
// UpdatePeekCache or RefreshPeekCache, or later reads return old bytes.
constexpr size_t kMaxBlock = 65520;

// The records of one alias, from `first` on, as stored in the file.
struct PeekCache {
  uint16_t size = 0;  // asked for; 0 is no cache
  std::vector<uint8_t> buffer;
  std::string alias;
  int32_t first = 0;
  int32_t count = 0;  // records read into the buffer
  uint16_t record_length = 0;
};

PeekCache g_cache;

// Records start at 1. With a header of 130 bytes and records of 50, record 3 starts at 130 + 2 *
// 50 = 230. The product is taken in 64 bits so that it does not overflow in large tables.
uint64_t RecordOffset(const dbfRecord& t, int32_t n) {
  return uint64_t{t.HeaderLength} + static_cast<uint64_t>(n - 1) * t.RecordLength;
}

// With first 11 and count 10, records 11 to 20 are held.
bool CacheHolds(const std::string& alias, int32_t n) {
  return !g_cache.buffer.empty() && g_cache.alias == alias && n >= g_cache.first && n < g_cache.first + g_cache.count;
}

// Valid only after CacheHolds has accepted n; the pointer lasts until the buffer is refilled or
// freed.
const uint8_t* CachedRecord(int32_t n) {
  return g_cache.buffer.data() + static_cast<size_t>(n - g_cache.first) * g_cache.record_length;
}

std::string PeekDetail(uint8_t field, int32_t n) { return " [Peek(" + IntToStr(field) + "," + IntToStr(n) + ")]"; }

void ReportRead(const dbfRecord& t, int rc, uint8_t field, int32_t n) {
  // A read that succeeds but delivers too little has no code of its own and is reported as 100.
  SetError(rc != 0 ? rc : 100, "DBF: " + t.FileName + PeekDetail(field, n));
}

// Reads `count` records from n into the cache; false after reporting.
bool FillCache(WorkAreaType& area, int32_t n, size_t capacity, uint8_t field) {
  const dbfRecord& t = area.Dbf;
  // Stops at the table's end: for a capacity of 40 and record 90 of 100, 11 records are wanted.
  const size_t wanted = std::min<size_t>(capacity, static_cast<size_t>(t.RecordCount - n + 1));
  // Sized for the full capacity even when fewer records are wanted, because ReadStoredRecord works
  // the capacity out again from the buffer's size.
  g_cache.buffer.resize(capacity * t.RecordLength);
  size_t got = 0;
  int rc = t.File.ReadSomeAt(RecordOffset(t, n), g_cache.buffer.data(), wanted * t.RecordLength, &got);
  // Only whole records count: 250 bytes of 100-byte records give 2.
  const size_t records = got / t.RecordLength;
  if (rc != 0 || records == 0) {
    // The buffer may be partly overwritten by now, so nothing in it may count as held.
    g_cache.count = 0;
    ReportRead(t, rc, field, n);
    return false;
  }
  g_cache.alias = area.AliasName;
  g_cache.first = n;
  g_cache.count = static_cast<int32_t>(records);
  g_cache.record_length = t.RecordLength;
  return true;
}

// Records of the table that the cache can hold, never more than it has.
size_t CacheCapacity(const dbfRecord& t) {
  // For a size of 4096 and records of 100 bytes this gives 40. The record length must not be zero,
  // which ReadStoredRecord checks beforehand.
  const size_t records = std::min<size_t>(g_cache.size, kMaxBlock) / t.RecordLength;
  return std::min<size_t>(records, static_cast<size_t>(t.RecordCount));
}

bool RefuseVirtual(const WorkAreaType& area, const std::string& detail) {
  if (!area.Dbf.IsLinkedList) return false;
  SetError(1100, "Operation cannot be used on virtual files." + detail);
  return true;
}

}  // namespace

namespace detail {

bool ReadStoredRecord(WorkAreaType& area, int32_t n, std::string& record, uint8_t field) {
  const dbfRecord& t = area.Dbf;
  record.clear();
  if (n < 1 || n > t.RecordCount || t.RecordLength == 0) return false;
  if (g_cache.size > 0) {
    if (!g_cache.buffer.empty() && (g_cache.alias != area.AliasName || g_cache.record_length != t.RecordLength))
      FreePeekCache();
    // A refill starts at n, so reading upwards mostly hits the cache, while reading downwards
    // refills it for every record.
    if (!CacheHolds(area.AliasName, n)) {
      const size_t capacity = g_cache.buffer.empty() ? CacheCapacity(t) : g_cache.buffer.size() / t.RecordLength;
      // A cache too small for one record reads the file directly.
      if (capacity > 0 && !FillCache(area, n, capacity, field)) return false;
    }
    if (CacheHolds(area.AliasName, n)) {
      record.assign(reinterpret_cast<const char*>(CachedRecord(n)), t.RecordLength);
      return true;
    }
  }
  record.resize(t.RecordLength);
  int rc = t.File.ReadAt(RecordOffset(t, n), record.data(), t.RecordLength);
  if (rc != 0) {
    record.clear();
    ReportRead(t, rc, field, n);
    return false;
  }
  return true;
}

}  // namespace detail

std::string Peek(uint8_t field, int32_t n) {
  EngineCall call("Peek");
  if (NotInUseError(call.tag())) return {};
  WorkAreaType& area = *CurrentWorkArea();
  if (RefuseVirtual(area, " [Peek]")) return {};
  const dbfRecord& t = area.Dbf;
  if (n < 1 || n > t.RecordCount || field > t.FieldCount) return {};
  AdvanceRotor();
  std::string record;
  if (!detail::ReadStoredRecord(area, n, record, field)) return {};
  if (field == 0) return record.substr(0, 1);
  const FieldRecord& f = t.Fields[field - 1];
  return record.substr(f.FieldOffset, f.FieldLen);
}

void Poke(const std::string& text, uint8_t field, int32_t n) {
  EngineCall call("Poke");
  if (NotInUseError(call.tag())) return;
  WorkAreaType& area = *CurrentWorkArea();
  const std::string detail = Fit("[Poke(" + text + "," + IntToStr(field) + "," + IntToStr(n) + ")]", 100);
  if (RefuseVirtual(area, detail)) return;
  AdvanceRotor();
  const bool may_write =
      !MultiUser || area.Exclusive || area.LockState == FileLocked || (area.LockState != AppendLocked && IsLocked(n));
  // The lock test itself may fail, and its error must not be replaced by "Record not locked".
  if (call.failed()) return;
  if (!may_write) {
    SetError(1200, "Record not locked " + detail);
    return;
  }
  dbfRecord& t = area.Dbf;
  if (n < 1 || n > t.RecordCount || field > t.FieldCount) return;
  const uint16_t offset = field == 0 ? 0 : t.Fields[field - 1].FieldOffset;
  // Longer text is cut to the field and shorter text leaves the rest as it was: "AB" over "WXYZ"
  // gives "ABYZ".
  const size_t length = std::min<size_t>(text.size(), field == 0 ? 1 : t.Fields[field - 1].FieldLen);
  if (length == 0) return;
  int rc = t.File.WriteAt(RecordOffset(t, n) + offset, text.data(), length);
  if (rc != 0) {
    SetError(101, detail);
    return;
  }
  if (CacheHolds(area.AliasName, n)) std::memcpy(const_cast<uint8_t*>(CachedRecord(n)) + offset, text.data(), length);
}

uint16_t Set_PeekCache_To(uint16_t size) {
  // An existing buffer would keep its old capacity, so it is dropped; the next read builds one of
  // the new size.
  FreePeekCache();
  g_cache.size = size;
  return size;
}

void UpdatePeekCache(const std::string& alias, int32_t n, const uint8_t* stored, uint16_t length) {
  if (!CacheHolds(alias, n)) return;
  // The smaller length keeps the copy from running into the next cached record.
  std::memcpy(const_cast<uint8_t*>(CachedRecord(n)), stored, std::min(length, g_cache.record_length));
}

// Leaves the requested size alone, so the cache stays on and fills again at the next read.
void FreePeekCache() {
  g_cache.buffer.clear();
  g_cache.buffer.shrink_to_fit();
  g_cache.alias.clear();
  g_cache.first = 0;
  g_cache.count = 0;
  g_cache.record_length = 0;
}

// The cache knows a table only by alias and record length, so it must be dropped before an alias
// passes to another table.
void FreePeekCacheOf(const std::string& alias) {
  if (!g_cache.buffer.empty() && g_cache.alias == alias) FreePeekCache();
}

void RefreshPeekCache(const WorkAreaType& area) {
  const dbfRecord& t = area.Dbf;
  if (!CacheHolds(area.AliasName, t.CurrentRecord)) return;
  // A copy, because the coding works in place and the record buffer must stay readable.
  std::string stored = t.RecordBuffer;
  EncryptDecrypt(true, t.Oem, t.Encrypt, reinterpret_cast<uint8_t*>(stored.data()), t.RecordLength, t.RecordLength);
  UpdatePeekCache(area.AliasName, t.CurrentRecord, reinterpret_cast<const uint8_t*>(stored.data()),
                  static_cast<uint16_t>(stored.size()));
}

}  // namespace kx
