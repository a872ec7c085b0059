// Kxutils file routines: existence and in-use tests, copying, erasing by
// mask with its not-erased list, renaming, time stamps as date texts, name
// checks, temporary names, on-disk spellings and the text search in a file.
// Every file operation goes through the platform layer.
#include <algorithm>
#include <vector>

#include "engine/common/kxutils.h"
#include "engine/datetime/timedate.h"
#include "platform/os/clock.h"
#include "platform/os/codepage.h"
#include "platform/os/directory_ops.h"
#include "platform/os/file.h"
#include "platform/os/localtime.h"

namespace kx {

ScanProc ScanRoutine = nullptr;
bool ExitSearch = false;
PrinterOutputFunc PrinterOutput = nullptr;

namespace {

constexpr int32_t kErrInvalidParameter = 220;
constexpr int32_t kErrNoMemory = 217;
constexpr int32_t kErrDeviceWriteFault = 160;
constexpr int32_t kErrAccessDenied = 5;
constexpr int32_t kMaxBuffer = 65520;
constexpr int32_t kMinBuffer = 4096;
// Below this much free memory an entry is no longer kept for NotErased.
constexpr int32_t kNotErasedReserve = 347;

// Files a mask erase could not erase, the last one on top.
std::vector<TSearchRec> not_erased;

bool HasWildcards(const std::string& name) { return name.find_first_of("*?") != std::string::npos; }

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The buffer size of a block-by-block pass: as much as memory allows within
// the classic limits, 0 when less than the minimum is free.
size_t BlockBufferSize() {
  const int32_t available = std::min(MaxAvail(), kMaxBuffer);
  return available < kMinBuffer ? 0 : static_cast<size_t>(available);
}

// Opens for reading. A compatibility or deny-all open needs a writable
// descriptor for its exclusive share, which a file that this process may
// only read cannot give; such a file is then opened deny-none, which still
// fails with 32 while another open holds it exclusively.
int OpenForReading(const std::string& name, uint16_t mode, os::File* file) {
  const int err = file->Open(name, mode);
  const bool plain_read = (mode & os::kAccessMask) == os::kModeRead;
  if (err != kErrAccessDenied || !plain_read || (mode & os::kShareMask) == os::kShareDenyNone) return err;
  const int retry = file->Open(name, os::kModeRead | os::kShareDenyNone);
  return retry == 0 || retry == os::kErrSharingViolation ? retry : err;
}

// Under any spelling, through any link.
bool IsSameFile(const std::string& a, const std::string& b) {
  if (FExpand(a) == FExpand(b)) return true;
  os::FileIdentity first, second;
  return os::FileIdentityOf(a, &first) == 0 && os::FileIdentityOf(b, &second) == 0 && first == second;
}

bool IsPrinterName(const std::string& name) { return Upper(name) == "PRN"; }

// The packed time stamp of a file found for the name; false when none is.
bool FindStamp(const std::string& name, uint32_t* stamp) {
  if (!HasWildcards(name)) {
    GetFTime(name, *stamp);
    return DOSError == 0;
  }
  TSearchRec found;
  const bool ok = kxFindFirst(name, faAnyFile, found) == 0;
  kxFindClose(found);
  *stamp = found.Time;
  return ok;
}

void CollapseBlanks(std::string& text) {
  for (size_t at = text.find("  "); at != std::string::npos; at = text.find("  ", at)) text.erase(at, 1);
}

bool ReadTwoDigits(std::string_view text, int* value) {
  if (text.size() != 2 || text[0] < '0' || text[0] > '9' || text[1] < '0' || text[1] > '9') return false;
  *value = static_cast<int>(LongVal(text));
  return true;
}

// The local time of "date hh:mm:ss" in seconds since 1970; false when the
// text is no valid date and time.
bool ReadStampText(const std::string& text, int64_t* seconds) {
  std::string date, time;
  if (text.size() == 17) {
    date = text.substr(0, 8);
    time = text.substr(9, 8);
  } else if (text.size() == 19) {
    date = text.substr(0, 10);
    time = text.substr(11, 8);
  } else {
    return false;
  }
  os::LocalDateTime local;
  {
    SaveAndRestore<bool> century(&CenturyOn, true);
    if (!ValidDate(date)) return false;
    const DateTriple day = CalendarDateOf(JulianFromDate(date));
    local.year = day.Year;
    local.month = day.Month;
    local.day = day.Day;
  }
  if (!ReadTwoDigits(time.substr(0, 2), &local.hour) || !ReadTwoDigits(time.substr(3, 2), &local.minute) ||
      !ReadTwoDigits(time.substr(6, 2), &local.second))
    return false;
  if (local.hour > 23 || local.minute > 59 || local.second > 59) return false;
  return os::EpochSecondsFromLocal(local, seconds);
}

// The spelling on disk of every component of path, separators kept as
// given; empty when a component is missing.
std::string OnDiskSpelling(const std::string& path) {
  const std::string text = Trim(path);
  std::string result;
  size_t start = 0;
  for (;;) {
    const size_t separator = text.find_first_of("\\/", start);
    const size_t length = separator == std::string::npos ? std::string::npos : separator - start;
    const std::string component = text.substr(start, length);
    const bool drive = start == 0 && component.size() == 2 && component[1] == ':' && IsAsciiLetter(component[0]);
    if (drive || component.empty()) {
      result += component;
    } else {
      const std::string probe = result + component;
      os::FileIdentity identity;
      if (os::FileIdentityOf(probe, &identity) != 0) return {};
      const std::string resolved = os::ResolvePath(probe);
      const size_t last = resolved.find_last_of('/');
      result += last == std::string::npos ? resolved : resolved.substr(last + 1);
    }
    if (separator == std::string::npos) return result;
    result += text[separator];
    start = separator + 1;
  }
}

}  // namespace

// ---- Existence and use ----------------------------------------------------------

bool FileExists(const std::string& name) {
  if (!HasWildcards(name)) return os::FileExists(name);
  TSearchRec found;
  const bool ok = kxFindFirst(name, faReadOnly | faHidden | faSysFile | faArchive, found) == 0;
  kxFindClose(found);
  return ok;
}

bool FileInUse(const std::string& name) {
  os::File file;
  const int err = OpenForReading(name, os::kModeRead | os::kShareCompat, &file);
  return err == kErrAccessDenied || err == os::kErrSharingViolation;
}

// ---- Copying ------------------------------------------------------------------------

void CopyFile(const std::string& source, const std::string& dest) {
  EngineCall call("CopyFile");
  const std::string where = " [CopyFile(" + source + "," + dest + ")]";
  const bool to_printer = IsPrinterName(dest);
  // Creating the target would empty the source first.
  if (!to_printer && IsSameFile(source, dest)) {
    SetError(kErrInvalidParameter, "File cannot be copied onto itself." + where);
    return;
  }
  const size_t buffer_size = BlockBufferSize();
  if (buffer_size == 0) {
    SetError(kErrNoMemory, "Minimum free memory required = 4096 bytes." + where);
    return;
  }
  os::File in;
  const uint16_t mode = FileModeOverride != 0xFFFF ? FileModeOverride : os::kModeRead;
  int err = OpenForReading(source, mode, &in);
  int64_t stamp = 0;
  if (err == 0) err = in.ModifyTime(&stamp);
  if (err != 0) {
    SetError(err, "Error reading " + source + where);
    return;
  }
  os::File out;
  err = to_printer ? (PrinterOutput == nullptr ? kErrDeviceWriteFault : 0) : out.Create(dest, os::kModeReadWrite);
  if (err != 0) {
    in.Close();
    SetError(err, "Error writing " + dest + where);
    return;
  }
  std::vector<char> buffer(buffer_size);
  for (uint64_t offset = 0;;) {
    size_t got = 0;
    if ((err = in.ReadSomeAt(offset, buffer.data(), buffer.size(), &got)) != 0) {
      SetError(err, "Error reading " + source + where);
      break;
    }
    if (got == 0) break;
    err = to_printer ? PrinterOutput(buffer.data(), got) : out.WriteAt(offset, buffer.data(), got);
    if (err != 0) {
      SetError(err, "Error writing " + dest + where);
      break;
    }
    offset += got;
  }
  IgnoreError(static_cast<uint16_t>(in.Close()));
  if (to_printer) return;
  // The stamp is a courtesy: a time the platform cannot set fails no copy.
  if (!call.failed()) DOSError = out.SetModifyTime(stamp);
  err = out.Close();
  if (err != 0 && !call.failed()) SetError(err, "Error writing " + dest + where);
}

// ---- Erasing and renaming -------------------------------------------------------------

void EraseFile(const std::string& mask) {
  EngineCall call("EraseFile");
  not_erased.clear();
  if (!HasWildcards(mask)) {
    if (const int err = os::EraseFile(mask); err != 0) SetError(err, "Error erasing " + mask);
    return;
  }
  const std::string directory = FSplit(mask).Dir;
  int32_t failed = 0;
  TSearchRec found;
  for (int32_t more = kxFindFirst(mask, faArchive, found); more == 0; more = kxFindNext(found)) {
    if (os::EraseFile(directory + found.Name) == 0) continue;
    ++failed;
    if (MaxAvail() > kNotErasedReserve) {
      TSearchRec kept;
      kept.Time = found.Time;
      kept.Size = found.Size;
      kept.Attr = found.Attr;
      kept.Name = found.Name;
      not_erased.push_back(std::move(kept));
    }
  }
  kxFindClose(found);
  if (failed > 0) SetError(kErrAccessDenied, "Could not erase " + IntToStr(failed) + " files like " + mask);
}

bool NotErased(TSearchRec& search_rec) {
  if (not_erased.empty()) {
    search_rec = TSearchRec{};
    return false;
  }
  search_rec = std::move(not_erased.back());
  not_erased.pop_back();
  return true;
}

void RenameFile(const std::string& old_name, const std::string& new_name) {
  EngineCall call("RenameFile");
  if (const int err = os::RenameFile(old_name, new_name); err != 0)
    SetError(err, "Error renaming " + old_name + " to " + new_name);
}

// ---- Time stamps ---------------------------------------------------------------------

std::string GetFileDate(const std::string& name) {
  uint32_t stamp = 0;
  if (!FindStamp(name, &stamp)) return {};
  TKxDateTime t;
  UnpackTime(stamp, t);
  const int year = CenturyOn ? t.Year : t.Year % 100;
  SaveAndRestore<bool> no_halt(&AutoHalt, false);
  return DateFrom(static_cast<int16_t>(year), static_cast<uint8_t>(t.Month), static_cast<uint8_t>(t.Day)) + " " +
         TimeFrom(t.Hour, t.Min, t.Sec);
}

// Hours beyond 23, minutes or seconds beyond 59 and impossible dates are
// refused rather than carried into a wrong stamp.
bool SetFileDate(const std::string& name, const std::string& date_time) {
  EngineCall call("SetFileDate");
  std::string text = TrimAll(date_time);
  CollapseBlanks(text);
  const std::string where = " [SetFileDate(" + text + ")]";
  int64_t seconds = 0;
  if (!ReadStampText(text, &seconds)) {
    SetError(kErrInvalidParameter, where);
    return false;
  }
  os::File file;
  int err = file.Open(name, os::kModeReadWrite | os::kShareDenyNone);
  if (err == 0) err = file.SetModifyTime(seconds);
  if (err == 0) err = file.Close();
  DOSError = err;
  if (err != 0) SetError(err, where);
  return err == 0;
}

void FileAge(const std::string& name, TKxDateTime& age, bool& ok) {
  ok = false;
  age = TKxDateTime{};
  uint32_t stamp = 0;
  if (!FindStamp(name, &stamp)) return;
  TKxDateTime then;
  UnpackTime(stamp, then);
  const os::LocalDateTime now = os::LocalNow();
  constexpr int64_t kDay = 86400;
  const int64_t days =
      int64_t{JulianDayOf(now.year, now.month, now.day)} - JulianDayOf(then.Year, then.Month, then.Day);
  const int64_t seconds =
      days * kDay + (now.hour * 3600 + now.minute * 60 + now.second) - (then.Hour * 3600 + then.Min * 60 + then.Sec);
  // A stamp in the future is no age at all.
  if (seconds > 0) {
    age.Day = static_cast<uint16_t>(std::min<int64_t>(seconds / kDay, 65535));
    age.Hour = static_cast<uint16_t>(seconds % kDay / 3600);
    age.Min = static_cast<uint16_t>(seconds % 3600 / 60);
    age.Sec = static_cast<uint16_t>(seconds % 60);
  }
  ok = true;
}

// ---- Names -----------------------------------------------------------------------------

// The current directory is never changed (other paths depend on it), and an
// existing file of the probed name is never touched.
bool ValidFileName(const std::string& name) {
  std::string text = TrimAll(name);
  if (text.size() > 2 && text[1] == ':' && IsAsciiLetter(text[0])) text.erase(0, 2);
  if (text.empty()) return false;
  if (os::FileExists(text)) return true;
  const size_t separator = text.find_last_of("\\/");
  const std::string directory = separator == std::string::npos ? std::string() : text.substr(0, separator);
  const std::string file = separator == std::string::npos ? text : text.substr(separator + 1);
  if (!directory.empty() && directory != "\\" && directory != "/" && !os::CanEnterDirectory(directory)) {
    if (os::MakeDirectory(directory) != 0) return false;
    IgnoreError(static_cast<uint16_t>(os::RemoveDirectory(directory)));
  }
  if (file.empty()) return false;
  const int err = os::CreateNewFile(file);
  if (err == os::kErrAlreadyExists) return os::FileExists(file);
  return err == 0 && os::EraseFile(file) == 0;
}

std::string UniqueFileName() {
  EngineCall call("UniqueFilename");
  std::string path;
  if (const int err = os::CreateTempFile("KXP", ".TMP", &path); err != 0) {
    call.fail(err, "Error requesting unique file name");
    return {};
  }
  return path;
}

std::string ShortPathToLongPath(const std::string& path) { return OnDiskSpelling(path); }
std::string LongPathToShortPath(const std::string& path) { return OnDiskSpelling(path); }

// ---- Searching a file ------------------------------------------------------------------

void SetSearchTo(ScanProc proc) { ScanRoutine = proc; }
void Set_Search_To(ScanProc proc) { ScanRoutine = proc; }

// Blocks overlap by one byte less than the text, so a text that crosses a
// block boundary is found, and found once; every hit in a block is reported.
void SearchFile(const std::string& name, const std::string& text, int64_t& pos) {
  EngineCall call("SearchFile");
  pos = 0;
  if (TrimAll(text).empty() || TrimAll(name).empty()) return;
  const std::string where = "[SearchFile(" + name + "," + text + ")]";
  os::File file;
  if (const int err = file.Open(name, os::kModeRead | os::kShareDenyNone); err != 0) {
    SetError(err, where);
    return;
  }
  size_t block = BlockBufferSize();
  if (block == 0) {
    SetError(kErrNoMemory, where);
    return;
  }
  const std::string needle = os::UpperCase(text);
  block = std::max(block, needle.size() + static_cast<size_t>(kMinBuffer));
  std::vector<char> buffer(block);
  for (uint64_t start = 0;;) {
    AdvanceRotor();
    size_t got = 0;
    if (const int err = file.ReadSomeAt(start, buffer.data(), block, &got); err != 0) {
      SetError(err, where);
      return;
    }
    const std::string folded = os::UpperCase({buffer.data(), got});
    for (size_t at = folded.find(needle); at != std::string::npos; at = folded.find(needle, at + 1)) {
      AdvanceRotor();
      pos = static_cast<int64_t>(start + at + 1);
      if (ScanRoutine == nullptr) return;
      ExitSearch = false;
      ScanRoutine();
      if (ExitSearch) return;
    }
    if (got < block) return;
    start += got - (needle.size() - 1);
  }
}

// ---- Unit life ---------------------------------------------------------------------------

void KxutilsInit() {
  ScanRoutine = nullptr;
  ExitSearch = false;
  not_erased.clear();
}

}  // namespace kx
