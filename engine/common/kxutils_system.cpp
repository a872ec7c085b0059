// Kxutils disk and system queries: free space, volume labels, the network
// and the processor.
#include "engine/common/kxutils.h"
#include "platform/os/machine.h"
#include "platform/os/system.h"

namespace kx {

namespace {
constexpr int32_t kUnknownFreeKb = 2147483647;
constexpr int32_t kErrInvalidParameter = 220;
}  // namespace

// Clamped rather than cut to 32 bits: a wrapped count would report a nearly
// full disk on a large one.
int32_t DiskFreeKbUNC(const std::string& path) {
  std::string where = TrimAll(path);
  if (!where.empty() && where.back() != '\\' && where.back() != '/') where += '\\';
  const int64_t free_bytes = os::DiskFreeBytes(where);
  if (free_bytes < 0) return kUnknownFreeKb;
  const int64_t kb = free_bytes / 1024;
  return kb > kUnknownFreeKb ? kUnknownFreeKb : static_cast<int32_t>(kb);
}

int32_t DiskFreeKb(uint8_t drive) {
  if (drive == 0) return DiskFreeKbUNC("");
  return DiskFreeKbUNC(std::string(1, static_cast<char>('A' + drive - 1)) + ":\\");
}

std::string VolumeLabel(char drive) {
  EngineCall call("VolumeLabel");
  if (drive == ' ') return {};
  const char letter = KxUpCase(drive);
  call.fail(kErrInvalidParameter, std::string("Drive \"") + letter + ":\" not found.");
  return {};
}

bool NetworkFound() { return true; }

uint8_t CPUType() { return static_cast<uint8_t>(os::ProcessorFamily() & 0xFF); }

}  // namespace kx
