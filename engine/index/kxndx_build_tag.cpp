// Kxndx, the build of one tag: every record's key collected in one pass over
// the table, sorted by key and record number (in memory, or in sorted runs
// merged from a temporary file), and written bottom-up as full nodes at the
// end of the index file, followed by the tag header block.
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>
#include <queue>
#include <vector>

#include "engine/common/kxutils.h"
#include "engine/expr/kxparser.h"
#include "engine/index/kxndx_build_internal.h"
#include "engine/index/kxndx_open_internal.h"
#include "engine/table/dbf4.h"
#include "platform/os/codepage.h"
#include "platform/os/system.h"

namespace kx {

extern std::function<void()> IndexProgressRoutine;
extern int32_t IndexProgressSteps;

namespace detail {

size_t BuildElementBudget = size_t{64} << 20;  // bytes; divided by the element size
uint32_t BuildRunsWritten = 0;

namespace {

constexpr const char* kTagPlace = " [AddIndexTag()]";
constexpr const char* kMakePlace = " [MakeIndex]";
constexpr size_t kRunReadElements = 2048;
constexpr size_t kRunReadMinElements = 16;
// The elements and their pointers held while sorting, whatever the budget
// asks: with the tree writer and the table's blocks a build stays well
// under 64 MB resident.
constexpr size_t kSortMemoryCap = size_t{32} << 20;
// Runs merged at once; more runs are merged in passes, so the windows of
// the runs being merged stay within the sort memory.
constexpr size_t kMergeFanIn = 64;
constexpr size_t kRunWriteBytes = size_t{64} << 10;
constexpr int32_t kRecordsPerBlock = 256;

// The progress calls of one build: at most `steps` while it runs, the rest
// at its end.
class Progress {
 public:
  Progress(int32_t records) {
    if (IndexProgressSteps == 0) IndexProgressRoutine = nullptr;
    steps_ = IndexProgressRoutine ? IndexProgressSteps : 0;
    if (steps_ > 0) interval_ = std::max<int32_t>(2, (records / steps_) * 2);
  }
  void At(int64_t n) {
    if (steps_ > 0 && n % interval_ == 0 && made_ < steps_) Call();
  }
  void Finish() {
    while (made_ < steps_) Call();
  }

 private:
  void Call() {
    ++made_;
    IndexProgressRoutine();
  }
  int32_t steps_ = 0, interval_ = 2, made_ = 0;
};

// Elements: key image then record number, all of one size. Character keys
// are plain bytes, compared inline rather than through the tag's routine.
struct ElementOrder {
  KeyCompareFunc compare;
  uint16_t key_length;
  bool bytewise = false;
  bool descending = false;
  int Keys(const uint8_t* a, const uint8_t* b) const { return KeysFrom(a, b, 0); }
  // Keys known equal in their first `from` bytes (0 unless bytewise).
  int KeysFrom(const uint8_t* a, const uint8_t* b, size_t from) const {
    if (!bytewise) return compare(a, b, key_length);
    const size_t n = key_length - from;
    return descending ? std::memcmp(b + from, a + from, n) : std::memcmp(a + from, b + from, n);
  }
  bool operator()(const uint8_t* a, const uint8_t* b) const {
    const int c = Keys(a, b);
    if (c != 0) return c < 0;
    uint32_t ra, rb;
    std::memcpy(&ra, a + key_length, 4);
    std::memcpy(&rb, b + key_length, 4);
    return ra < rb;
  }
};

// The sort of the elements held in memory works on one 64-bit word per
// element: the first bytes of a character key, inverted when descending,
// above the element's place in the pool. The words are sorted as numbers
// first, without a visit to the elements; only each run of equal first
// bytes, a few elements, is then sorted on the whole key. The pool holds
// its elements in record order, so of two equal keys the earlier place has
// the lower record.
constexpr unsigned kPlaceBits = 24;
constexpr uint64_t kPlaceMask = (uint64_t{1} << kPlaceBits) - 1;
constexpr size_t kPrefixBytes = (64 - kPlaceBits) / 8;
constexpr size_t kFetchAhead = 32;

// Sorts words as numbers, in place: by the eight highest bits in which any
// two differ into buckets, each bucket again the same way, until a bucket
// is small enough for a comparison sort in the cache.
void SortWords(uint64_t* first, uint64_t* last) {
  constexpr ptrdiff_t kSmall = 512;
  if (last - first <= kSmall) {
    std::sort(first, last);
    return;
  }
  uint64_t differ = 0;
  for (const uint64_t* w = first; w != last; ++w) differ |= *w ^ *first;
  if (differ == 0) return;
  const int shift = std::max(0, 63 - std::countl_zero(differ) - 7);
  auto digit = [shift](uint64_t w) { return static_cast<size_t>((w >> shift) & 0xFF); };
  std::array<size_t, 257> start{};
  for (const uint64_t* w = first; w != last; ++w) ++start[digit(*w) + 1];
  for (size_t b = 1; b < start.size(); ++b) start[b] += start[b - 1];
  std::array<size_t, 256> next;
  std::copy(start.begin(), start.end() - 1, next.begin());
  for (size_t b = 0; b < next.size(); ++b) {
    while (next[b] < start[b + 1]) {
      uint64_t w = first[next[b]];
      for (size_t d = digit(w); d != b; d = digit(w)) std::swap(w, first[next[d]++]);
      first[next[b]++] = w;
    }
  }
  for (size_t b = 0; b < next.size(); ++b) SortWords(first + start[b], first + start[b + 1]);
}

std::vector<uint64_t> SortedPlaces(const std::vector<uint8_t>& pool, size_t element, const ElementOrder& order) {
  const size_t count = pool.size() / element;
  const size_t prefix = order.bytewise ? std::min<size_t>(kPrefixBytes, order.key_length) : 0;
  std::vector<uint64_t> words(count);
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* e = pool.data() + i * element;
    uint64_t head = 0;
    for (size_t b = 0; b < kPrefixBytes; ++b) head = (head << 8) | (b < prefix ? e[b] : 0);
    if (order.descending && prefix > 0) head = ~head & ((uint64_t{1} << (8 * kPrefixBytes)) - 1);
    words[i] = (head << kPlaceBits) | i;
  }
  // Without heads the words stand in place order already.
  if (prefix > 0) SortWords(words.data(), words.data() + words.size());
  if (prefix == order.key_length) return words;
  const uint8_t* base = pool.data();
  auto whole = [&](uint64_t a, uint64_t b) {
    const int c = order.KeysFrom(base + (a & kPlaceMask) * element, base + (b & kPlaceMask) * element, prefix);
    return c != 0 ? c < 0 : a < b;
  };
  // The groups' elements lie anywhere in the pool: those a little ahead
  // are fetched while a group is sorted.
  size_t fetched = 0;
  for (auto first = words.begin(); first != words.end();) {
    auto last = first + 1;
    while (last != words.end() && ((*last ^ *first) >> kPlaceBits) == 0) ++last;
    for (const size_t until = std::min(count, static_cast<size_t>(last - words.begin()) + kFetchAhead); fetched < until;
         ++fetched)
      __builtin_prefetch(base + (words[fetched] & kPlaceMask) * element);
    if (last - first > 1) std::sort(first, last, whole);
    first = last;
  }
  return words;
}

// Passes the elements to `f` in the order of `sorted`, fetching those a
// little ahead.
template <typename F>
bool ForEachPlaced(const std::vector<uint8_t>& pool, size_t element, const std::vector<uint64_t>& sorted, F&& f) {
  const uint8_t* base = pool.data();
  for (size_t i = 0; i < sorted.size(); ++i) {
    if (i + kFetchAhead < sorted.size()) __builtin_prefetch(base + (sorted[i + kFetchAhead] & kPlaceMask) * element);
    if (!f(base + (sorted[i] & kPlaceMask) * element)) return false;
  }
  return true;
}

// The temporary file of sorted runs, erased on every way out.
class RunFile {
 public:
  ~RunFile() {
    if (!path_.empty()) {
      file_.Close();
      os::EraseFile(path_);
    }
  }
  RunFile() = default;
  RunFile(const RunFile&) = delete;
  RunFile& operator=(const RunFile&) = delete;

  // A run is written element by element through a small buffer, so a
  // spill needs no second copy of the elements.
  bool BeginRun() {
    if (path_.empty()) {
      path_ = UniqueFileName();
      if (path_.empty()) return false;
      if (const int rc = file_.Create(path_, 18); rc != 0) {
        SetError(rc, "Cannot create temporary file " + path_ + kMakePlace);
        return false;
      }
    }
    runs_.push_back({end_ + out_.size(), 0});
    return true;
  }
  bool Put(const uint8_t* element, size_t size) {
    out_.insert(out_.end(), element, element + size);
    ++runs_.back().count;
    return out_.size() < kRunWriteBytes || Flush();
  }
  bool Flush() {
    if (out_.empty()) return true;
    if (const int rc = file_.WriteAt(end_, out_.data(), out_.size()); rc != 0) {
      SetError(rc, "Cannot write temporary file " + path_ + kMakePlace);
      return false;
    }
    end_ += out_.size();
    out_.clear();
    return true;
  }
  bool Append(const std::vector<uint8_t>& pool, const std::vector<uint64_t>& sorted, size_t element) {
    if (!BeginRun()) return false;
    auto put = [&](const uint8_t* e) { return Put(e, element); };
    return ForEachPlaced(pool, element, sorted, put) && Flush();
  }
  struct Run {
    uint64_t offset;
    size_t count;
  };
  const std::vector<Run>& runs() const { return runs_; }
  os::File& file() { return file_; }

 private:
  std::string path_;
  os::File file_;
  std::vector<Run> runs_;
  uint64_t end_ = 0;
  std::vector<uint8_t> out_;
};

// One run being merged: a window of its elements read from the file.
struct RunReader {
  uint64_t next_offset = 0;
  size_t left_in_file = 0;
  std::vector<uint8_t> buffer;
  size_t at = 0, held = 0;
  const uint8_t* Current(size_t element) const { return buffer.data() + at * element; }
};

bool Refill(RunReader& r, os::File& file, size_t element, size_t window) {
  const size_t n = std::min(r.left_in_file, window);
  r.buffer.resize(n * element);
  if (const int rc = file.ReadAt(r.next_offset, r.buffer.data(), r.buffer.size()); rc != 0) {
    SetError(rc, "Cannot read temporary file" + std::string(kMakePlace));
    return false;
  }
  r.next_offset += r.buffer.size();
  r.left_in_file -= n;
  r.at = 0;
  r.held = n;
  return true;
}

// Merges runs [first, last) of `runs` in order into `sink`, each run read
// through a window sized so that all windows together keep to `memory`.
template <typename Sink>
bool MergeRuns(RunFile& runs, size_t first, size_t last, const ElementOrder& order, size_t element, size_t memory,
               Sink&& sink) {
  const size_t window = std::clamp(memory / ((last - first) * element), kRunReadMinElements, kRunReadElements);
  std::vector<RunReader> readers(last - first);
  auto later = [&](size_t a, size_t b) { return order(readers[b].Current(element), readers[a].Current(element)); };
  std::priority_queue<size_t, std::vector<size_t>, decltype(later)> heads(later);
  for (size_t i = 0; i < readers.size(); ++i) {
    readers[i].next_offset = runs.runs()[first + i].offset;
    readers[i].left_in_file = runs.runs()[first + i].count;
    if (!Refill(readers[i], runs.file(), element, window)) return false;
    if (readers[i].held > 0) heads.push(i);
  }
  while (!heads.empty()) {
    const size_t i = heads.top();
    heads.pop();
    RunReader& r = readers[i];
    if (!sink(r.Current(element))) return false;
    if (++r.at == r.held) {
      if (r.left_in_file == 0) continue;
      if (!Refill(r, runs.file(), element, window)) return false;
    }
    heads.push(i);
  }
  return true;
}

// Merges groups of runs into longer runs of a new file until no more than
// kMergeFanIn are left; the file of the shorter runs is erased.
bool ReduceRuns(std::unique_ptr<RunFile>& runs, const ElementOrder& order, size_t element, size_t memory) {
  while (runs->runs().size() > kMergeFanIn) {
    auto merged = std::make_unique<RunFile>();
    const size_t count = runs->runs().size();
    for (size_t first = 0; first < count; first += kMergeFanIn) {
      const size_t last = std::min(count, first + kMergeFanIn);
      if (!merged->BeginRun()) return false;
      auto put = [&](const uint8_t* e) { return merged->Put(e, element); };
      if (!MergeRuns(*runs, first, last, order, element, memory, put)) return false;
    }
    if (!merged->Flush()) return false;
    runs = std::move(merged);
  }
  return true;
}

// The tree writer: one node per level, nodes appended as they fill. Nothing
// else is written to the file meanwhile, so the nodes take the blocks from
// its end one after the other and go to the file many blocks a write.
class TreeWriter {
 public:
  TreeWriter(MdxFile& file, const MdxTagHeader& header, const std::string& tag)
      : file_(file), tag_(tag), item_(header.ItemLength()), key_length_(header.KeyLength()), max_(header.MaxKeys()) {
    levels_.resize(1);
  }

  // Takes the first block's page; false (with the error reported) when the
  // file's size cannot be read.
  bool Begin() {
    next_page_ = first_unwritten_ = file_.NewBlockPage(tag_);
    // Nodes kept from before describe none of the blocks written here.
    file_.KeepNodes(-1);
    return next_page_ != 0;
  }

  bool Add(const uint8_t* element) {
    uint32_t rec;
    std::memcpy(&rec, element + key_length_, 4);
    MdxNode& leaf = levels_[0];
    if (leaf.Count() == max_) {
      std::array<uint8_t, 101> last{};
      std::memcpy(last.data(), leaf.Key(max_ - 1, item_), key_length_);
      uint32_t page = 0;
      if (!Write(0, &page)) return false;
      if (!Promote(1, page, last.data())) return false;
    }
    // A promotion may add a level and move the nodes.
    MdxNode& target = levels_[0];
    const uint32_t n = target.Count();
    target.SetEntry(n, item_, rec, element, key_length_);
    target.SetCount(n + 1);
    return true;
  }

  // Writes what is left; *root gets the last node's page.
  bool Finish(uint32_t* root) {
    uint32_t page = 0;
    if (!Write(0, &page)) return false;
    for (size_t l = 1; l < levels_.size(); ++l) {
      if (levels_[l].Count() == 0) continue;
      levels_[l].SetPointer(levels_[l].Count(), item_, page);
      if (!Write(l, &page)) return false;
    }
    *root = page;
    return Flush();
  }

 private:
  static constexpr size_t kBlocksPerWrite = 64;

  bool Write(size_t level, uint32_t* page) {
    if (next_page_ > UINT32_MAX - kMdxBlockPages) {
      SetError(101, "Error writing index file: " + file_.IndexName(tag_) + " [SeekAndWrite]");
      return false;
    }
    MdxNode& node = levels_[level];
    node.changed = false;
    out_.insert(out_.end(), node.bytes.begin(), node.bytes.begin() + kMdxBlockSize);
    *page = next_page_;
    next_page_ += kMdxBlockPages;
    node.bytes.fill(0);
    return out_.size() < kBlocksPerWrite * kMdxBlockSize || Flush();
  }
  // The page count, which is also the next free page, as other programs
  // that write these files read it, follows what is on the file.
  bool Flush() {
    if (out_.empty()) return true;
    if (const int rc = file_.file().WriteAt(uint64_t{first_unwritten_} * kMdxPageSize, out_.data(), out_.size());
        rc != 0) {
      SetError(rc, "Error writing index file: " + file_.IndexName(tag_) + " [SeekAndWrite]");
      return false;
    }
    first_unwritten_ = next_page_;
    file_.header().SetLastPageMarker(first_unwritten_);
    out_.clear();
    return true;
  }
  // An entry for a written node at `level`; a full node takes the pointer
  // as its rightmost, is written, and passes the entry up.
  bool Promote(size_t level, uint32_t child, const uint8_t* key) {
    if (levels_.size() <= level) levels_.resize(level + 1);
    if (levels_[level].Count() == max_) {
      levels_[level].SetPointer(max_, item_, child);
      uint32_t page = 0;
      if (!Write(level, &page)) return false;
      return Promote(level + 1, page, key);
    }
    MdxNode& node = levels_[level];
    const uint32_t n = node.Count();
    node.SetEntry(n, item_, child, key, key_length_);
    node.SetCount(n + 1);
    return true;
  }

  MdxFile& file_;
  std::string tag_;
  uint16_t item_, key_length_, max_;
  std::vector<MdxNode> levels_;
  uint32_t next_page_ = 0, first_unwritten_ = 0;
  std::vector<uint8_t> out_;
};

// Restores the area's record and the Indexing flag on every way out.
class PassGuard {
 public:
  explicit PassGuard(WorkAreaType& area)
      : area_(area),
        buffer_(area.Dbf.RecordBuffer),
        record_(area.Dbf.CurrentRecord),
        eof_(area.Dbf.EndOfFile),
        bof_(area.Dbf.BeginningOfFile),
        indexing_(&Indexing, true) {}
  ~PassGuard() {
    area_.Dbf.RecordBuffer = buffer_;
    area_.Dbf.CurrentRecord = record_;
    area_.Dbf.EndOfFile = eof_;
    area_.Dbf.BeginningOfFile = bof_;
    ExportData(area_);
  }
  PassGuard(const PassGuard&) = delete;
  PassGuard& operator=(const PassGuard&) = delete;

 private:
  WorkAreaType& area_;
  std::string buffer_;
  int32_t record_;
  bool eof_, bof_;
  SaveAndRestore<bool> indexing_;
};

// A key that is a bare character field of a table read as it is stored
// (no coding routine) is the field's bytes: the expression would read them
// turned into the ANSI page and the key turns them back, and the two pages
// map one to one. A zero byte ends the expression's text, so a field
// holding the byte that stands for it takes the expression's way, to the
// error it gives.
struct DirectKey {
  int32_t offset = -1;  // in the record; -1 when the key needs its expression
  uint8_t end_byte = 0;
};

DirectKey DirectKeyOf(const dbfRecord& t, const TagCursor& c, uint16_t key_length) {
  if (t.IsLinkedList || t.Decrypt != nullptr || c.ForExpr != nullptr || c.KeyType != 'C') return {};
  const uint8_t n = FieldNo(TrimAll(c.KeyExpr->Text));
  if (n == 0) return {};
  const FieldRecord& f = t.Fields[n - 1];
  if (f.FieldType != 'C' || f.FieldLen != key_length || f.FieldOffset + key_length > t.RecordLength) return {};
  return {f.FieldOffset, t.Oem ? os::AnsiToOemChar(0) : uint8_t{0}};
}

// Collects, sorts and writes the keys; *root gets the root page.
bool CollectAndWrite(MdxFile& file, TagCursor& c, const std::string& tag, uint32_t* root) {
  WorkAreaType& area = *CurrentWorkArea();
  dbfRecord& t = area.Dbf;
  const uint16_t key_length = c.KeyLength();
  const size_t element = size_t{key_length} + 4;
  const int32_t count = t.RecordCount;
  const size_t memory = std::min(BuildElementBudget, kSortMemoryCap);
  const size_t per_run = std::clamp<size_t>(memory / (element + sizeof(uint64_t)), 2, kPlaceMask + 1);
  BuildRunsWritten = 0;

  {
    const std::string folder = FSplit(file.path()).Dir;
    const uint64_t needed = uint64_t{element} * static_cast<uint64_t>(count) +
                            (static_cast<uint64_t>(count) / std::max<uint16_t>(1, c.Header.MaxKeys()) + 2) * 2048;
    const int64_t free_bytes = os::DiskFreeBytes(folder);
    if (free_bytes >= 0 && static_cast<uint64_t>(free_bytes) / 1024 < needed / 1024) {
      SetError(227, "Available disk space: " + std::to_string(free_bytes / 1024) + " KBytes;" +
                        "needed: " + std::to_string(needed / 1024) + " KBytes" + kMakePlace);
      return false;
    }
  }

  PassGuard guard(area);
  Progress progress(count);
  ElementOrder order{c.Compare, key_length, c.KeyType == 'C', c.Descending};
  std::vector<uint8_t> pool;
  pool.reserve(std::min<size_t>(per_run, static_cast<size_t>(count) + 1) * element);
  auto runs = std::make_unique<RunFile>();
  bool any_key = false;

  auto spill = [&]() {
    if (!runs->Append(pool, SortedPlaces(pool, element, order), element)) return false;
    pool.clear();
    return true;
  };

  auto add_element = [&](const uint8_t* key, int32_t rec) {
    const size_t at = pool.size();
    pool.resize(at + element);
    std::memcpy(pool.data() + at, key, key_length);
    const uint32_t r = static_cast<uint32_t>(rec);
    std::memcpy(pool.data() + at + key_length, &r, 4);
    return pool.size() / element < per_run || spill();
  };
  const DirectKey direct_key = DirectKeyOf(t, c, key_length);
  std::vector<uint8_t> block;
  for (int32_t first = 1; first <= count; first += kRecordsPerBlock) {
    const int32_t n = std::min(kRecordsPerBlock, count - first + 1);
    if (!t.IsLinkedList) {
      block.resize(static_cast<size_t>(n) * t.RecordLength);
      const uint64_t at = uint64_t{t.HeaderLength} + static_cast<uint64_t>(first - 1) * t.RecordLength;
      if (const int rc = t.File.ReadAt(at, block.data(), block.size()); rc != 0) {
        SetError(rc, "File:  " + t.FileName + kMakePlace);
        return false;
      }
    }
    for (int32_t i = 0; i < n; ++i) {
      const int32_t rec = first + i;
      progress.At(rec);
      const uint8_t* direct = nullptr;
      if (direct_key.offset >= 0) {
        direct = block.data() + static_cast<size_t>(i) * t.RecordLength + direct_key.offset;
        if (std::memchr(direct, direct_key.end_byte, key_length) != nullptr) direct = nullptr;
      }
      if (direct != nullptr) {
        any_key = true;
        if (!add_element(direct, rec)) return false;
        continue;
      }
      if (t.IsLinkedList) {
        GetDbfRecord(t, rec);
        if (DBFError != 0) return false;
      } else {
        std::memcpy(t.RecordBuffer.data(), block.data() + static_cast<size_t>(i) * t.RecordLength, t.RecordLength);
        EncryptDecrypt(false, t.Oem, t.Decrypt, reinterpret_cast<uint8_t*>(t.RecordBuffer.data()), t.RecordLength,
                       t.RecordLength);
        t.CurrentRecord = rec;
      }
      t.EndOfFile = t.BeginningOfFile = false;
      ExportData(area);
      if (!ForHolds(c)) continue;
      any_key = true;
      const std::string key = MakeKey(c);
      if (DBFError != 0) return false;
      if (key.size() != key_length) {
        SetError(266, "Incorrect key length: Must be 1 to 100. Record " + std::to_string(rec) + kTagPlace);
        return false;
      }
      if (!add_element(reinterpret_cast<const uint8_t*>(key.data()), rec)) return false;
    }
  }
  c.Header.SetKeyPresent(any_key);

  TreeWriter writer(file, c.Header, tag);
  if (!writer.Begin()) return false;
  const uint8_t* previous = nullptr;
  std::vector<uint8_t> previous_copy(element);
  int64_t written = 0;
  auto emit = [&](const uint8_t* e) {
    if (c.Header.Unique() && previous != nullptr && order.Keys(previous, e) == 0) return true;
    std::memcpy(previous_copy.data(), e, element);
    previous = previous_copy.data();
    progress.At(++written);
    return writer.Add(e);
  };

  if (runs->runs().empty()) {
    if (!ForEachPlaced(pool, element, SortedPlaces(pool, element, order), emit)) return false;
  } else {
    if (!pool.empty() && !spill()) return false;
    std::vector<uint8_t>().swap(pool);
    BuildRunsWritten = static_cast<uint32_t>(runs->runs().size());
    if (!ReduceRuns(runs, order, element, memory)) return false;
    if (!MergeRuns(*runs, 0, runs->runs().size(), order, element, memory, emit)) return false;
  }
  progress.Finish();
  return writer.Finish(root);
}

}  // namespace

bool BuildTag(MdxFile& file, const TTagInfo& info, bool reopen) {
  EngineCall call("BuildTag");
  MakeParserHandle = nullptr;
  WorkAreaType& area = *CurrentWorkArea();
  const std::string tag = Upper(TrimAll(info.TagName));
  const std::string for_text = TrimAll(info.ForExpr);
  if (!for_text.empty()) {
    if (const uint16_t rc = ValidLogicalExpr(for_text); rc != 0) {
      SetError(rc, "Invalid FOR expression for " + tag + kTagPlace);
      return false;
    }
  }
  const std::string key_text = std::string(info.KeyExpr);
  if (key_text.size() > 220) {
    SetError(300, std::string("Expression length exceeds 100 bytes") + kTagPlace);
    return false;
  }
  // A 48th tag is refused before any block is written for it.
  if (file.header().FindTag(tag) == 0 && file.header().TagCount() >= kMdxMaxTags) {
    SetError(220, "Too many tags in index file " + file.path() + kTagPlace);
    return false;
  }
  TagCursor c;
  struct Cleanup {
    TagCursor& c;
    ~Cleanup() {
      DisposeExpr(c.KeyExpr);
      DisposeExpr(c.ForExpr);
    }
  } cleanup{c};
  c.KeyExpr = AssignExpr(key_text);
  if (c.KeyExpr == nullptr) return false;

  ExclusiveForCommand exclusive;
  if (reopen && exclusive.Take() != 0) {
    SetError(225, " " + area.Dbf.FileName + kTagPlace);
    return false;
  }
  bool ok = [&]() {
    char type = c.KeyExpr->ResultType;
    if (type == 'F') type = 'N';
    if (type != 'C' && type != 'N' && type != 'D') {
      SetError(254, std::string("Wrong parser return type") + kTagPlace);
      return false;
    }
    c.KeyType = type;
    c.CharacterKey = type == 'C';
    c.Descending = info.Descending;
    c.Compare = KeyCompareFor(type, info.Descending);
    c.Name = tag;
    uint16_t key_length = type == 'C' ? 0 : static_cast<uint16_t>(type == 'N' ? kBcdLength : kDateKeyLength);
    if (type == 'C') {
      const std::string key = MakeKey(c);
      if (DBFError != 0) return false;
      key_length = static_cast<uint16_t>(std::min<size_t>(key.size(), 0xFFFF));
    }
    if (key_length < 1 || key_length > 100) {
      SetError(266, std::string("Incorrect key length: Must be 1 to 100.") + kTagPlace);
      return false;
    }
    TTagInfo given = info;
    given.ForExpr = for_text;
    c.Header = MdxTagHeader::Make(type, key_length, given);
    if (!for_text.empty()) {
      c.ForExpr = AssignExpr(for_text);
      if (c.ForExpr == nullptr) return false;
    }
    uint32_t root = 0;
    if (!CollectAndWrite(file, c, tag, &root)) return false;
    c.Header.SetRootPage(root);
    uint32_t header_page = 0;
    if (!file.AppendTagHeader(c.Header, tag, &header_page)) return false;
    if (!file.header().AddTag(tag, header_page, c.Header.KeyType())) {
      SetError(220, "Too many tags in index file " + file.path() + kTagPlace);
      return false;
    }
    file.header().changed = true;
    return true;
  }();
  {
    if (const int32_t rc = exclusive.Finish(); rc != 0 && DBFError == 0) {
      SetError(rc, "Cannot_Reopen_Database_Sharable " + area.Dbf.FileName);
      ok = false;
    }
  }
  return ok && DBFError == 0;
}

}  // namespace detail
}  // namespace kx
