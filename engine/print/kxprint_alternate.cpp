// The alternate file: a text file that receives a copy of the device's
// output, opened anew or appended to.
#include "engine/common/kxcommon.h"
#include "engine/print/kxprint.h"
#include "engine/print/kxprint_internal.h"
#include "platform/os/file.h"
#include "platform/os/ui.h"

namespace kx {

namespace {

// One program writes the file at a time; appends from two would overwrite
// each other.
constexpr uint16_t kAlternateMode = os::kModeReadWrite | os::kShareDenyAll;
constexpr size_t kTextTail = 128;
constexpr char kEndOfText = '\x1A';

os::File alternate_file;
uint64_t alternate_offset = 0;

int CreateAnew(const std::string& name) {
  alternate_offset = 0;
  return alternate_file.Create(name, kAlternateMode);
}

// Appending goes on from the first end-of-text mark in the last 128 bytes,
// as text files are appended to, so an export that ended with ^Z does not
// hide what follows.
int OpenForAppend(const std::string& name) {
  int rc = alternate_file.Open(name, kAlternateMode);
  if (rc != 0) return rc;
  uint64_t size = 0;
  rc = alternate_file.Size(&size);
  if (rc != 0) return rc;
  const uint64_t tail_start = size > kTextTail ? size - kTextTail : 0;
  char tail[kTextTail];
  const size_t tail_length = static_cast<size_t>(size - tail_start);
  rc = alternate_file.ReadAt(tail_start, tail, tail_length);
  if (rc != 0) return rc;
  for (size_t i = 0; i < tail_length; ++i) {
    if (tail[i] == kEndOfText) {
      size = tail_start + i;
      rc = alternate_file.Truncate(size);
      if (rc != 0) return rc;
      break;
    }
  }
  alternate_offset = size;
  return 0;
}

}  // namespace

namespace print_internal {

int AlternateFileWrite(std::string_view bytes) {
  if (!alternate_file.IsOpen()) return os::kErrFileNotOpen;
  const int rc = alternate_file.WriteAt(alternate_offset, bytes.data(), bytes.size());
  if (rc == 0) alternate_offset += bytes.size();
  return rc;
}

void CloseAlternateFile() {
  IgnoreError(static_cast<uint16_t>(alternate_file.Close()));
  alternate_offset = 0;
  Alternate_Open = false;
  Alternate_On = false;
}

}  // namespace print_internal

void Set_Alternate_To(std::string_view name) {
  EngineCall call("Set_Alternate_To");
  if (Alternate_Open || alternate_file.IsOpen()) print_internal::CloseAlternateFile();
  AlternateName = TrimAll(name);
  if (AlternateName.empty()) return;
  bool append = StripClauseKeepingCase(" APPEND", AlternateName);
  const std::string full_name = AddExt(FExpand(AlternateName), "TXT");
  AlternateName = full_name;
  if (!os::FileExists(full_name)) {
    append = false;
  } else if (Safety_On && !append) {
    if (WDialogBox("Overwrite " + full_name, "", 33) == os::kAnswerCancel) return;
  }
  const int rc = append ? OpenForAppend(full_name) : CreateAnew(full_name);
  if (rc != 0) {
    IgnoreError(static_cast<uint16_t>(alternate_file.Close()));
    DOSError = rc;
    AlternateName.clear();
    SetError(rc, "Error creating alternate file: " + full_name);
    return;
  }
  Alternate_Open = true;
}

void Set_Alternate_On() {
  if (Alternate_Open) Alternate_On = true;
}

void Set_Alternate_Off() { Alternate_On = false; }

}  // namespace kx
