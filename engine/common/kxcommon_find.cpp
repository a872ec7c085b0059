// Directory searches with DOS wildcards and attributes.
#include <algorithm>

#include "engine/common/kxcommon.h"
#include "platform/os/codepage.h"
#include "platform/os/directory.h"

namespace kx {

namespace {

// Lists a directory once, keeps the entries that fit the pattern and the attribute mask, and hands
// them out one at a time. kxFindFirst fills Pending in the search record and delivers the first
// match; each kxFindNext takes another until kNoMoreFiles. Later changes in the directory are not
// seen.
constexpr int32_t kNoMatch = 2;
constexpr int32_t kNoMoreFiles = 18;

// A '*' tries every remaining suffix of the name, the empty one included: for "a*c" and "abc", "c"
// fails against "bc" and then matches "c". A '?' needs exactly one character.
bool MatchFrom(std::string_view p, std::string_view n) {
  while (!p.empty()) {
    if (p.front() == '*') {
      p.remove_prefix(1);
      for (size_t skip = 0; skip <= n.size(); ++skip)
        if (MatchFrom(p, n.substr(skip))) return true;
      return false;
    }
    if (n.empty()) return false;
    if (p.front() != '?' &&
        os::UpperChar(static_cast<uint8_t>(p.front())) != os::UpperChar(static_cast<uint8_t>(n.front())))
      return false;
    p.remove_prefix(1);
    n.remove_prefix(1);
  }
  return n.empty();
}

int32_t AttributesOf(const os::DirectoryEntry& e) {
  int32_t attr = 0;
  if (e.is_directory) attr |= faDirectory;
  if (e.is_regular) attr |= faArchive;
  if (!e.is_directory && !e.is_regular) attr |= faSysFile;
  if (!e.name.empty() && e.name[0] == '.' && e.name != "." && e.name != "..") attr |= faHidden;
  if (!e.writable) attr |= faReadOnly;
  return attr;
}

// Hidden, system and directory entries need their bit in the mask, a hidden directory both bits;
// read-only and archive never exclude an entry.
bool WantedBy(int32_t attr, int32_t mask) {
  const int32_t special = faHidden | faSysFile | faDirectory;
  return (attr & special & ~mask) == 0;
}

int32_t TakeNext(TSearchRec& found) {
  if (found.Pending.empty()) {
    found.Name.clear();
    return kNoMoreFiles;
  }
  // Copied field by field because assigning the whole record would overwrite the rest of
  // found.Pending.
  TSearchRec next = std::move(found.Pending.back());
  found.Pending.pop_back();
  found.Time = next.Time;
  found.Size = next.Size;
  found.Attr = next.Attr;
  found.Name = std::move(next.Name);
  return 0;
}

}  // namespace

bool MatchesWildcard(std::string_view pattern, std::string_view name) {
  // Lets "*.*" match names without a dot, which MatchFrom would refuse.
  if (pattern == "*.*") return true;
  return MatchFrom(pattern, name);
}

int32_t kxFindFirst(const std::string& path, int32_t attributes, TSearchRec& found) {
  found = TSearchRec{};
  SplitPath parts = FSplit(path);
  std::vector<os::DirectoryEntry> entries;
  DOSError = os::ListDirectory(parts.Dir, &entries);
  if (DOSError != 0) return DOSError;
  const std::string pattern = parts.Name + parts.Ext;
  for (const auto& e : entries) {
    int32_t attr = AttributesOf(e);
    if (!MatchesWildcard(pattern, e.name) || !WantedBy(attr, attributes)) continue;
    TSearchRec match;
    match.Name = e.name;
    match.Size = static_cast<int64_t>(e.size);
    match.Attr = attr;
    match.Time = e.modified >= 0 && e.modified <= 0xFFFFFFFFll ? static_cast<uint32_t>(e.modified) : 0;
    found.Pending.push_back(std::move(match));
  }
  // Names come in bytewise order, the first one last in the pending list.
  std::sort(found.Pending.begin(), found.Pending.end(),
            [](const TSearchRec& a, const TSearchRec& b) { return a.Name > b.Name; });
  DOSError = found.Pending.empty() ? kNoMatch : TakeNext(found);
  return DOSError;
}

int32_t kxFindNext(TSearchRec& found) {
  DOSError = TakeNext(found);
  return DOSError;
}

void kxFindClose(TSearchRec& found) { found.Pending.clear(); }

}  // namespace kx
