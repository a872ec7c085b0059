// Trimming, keyword clauses, code-page conversion and machine facts.
#include "engine/common/kxcommon.h"
#include "platform/os/clock.h"
#include "platform/os/codepage.h"
#include "platform/os/system.h"

namespace kx {

namespace {
bool IsTrimmed(char c) { return static_cast<uint8_t>(c) <= 32; }
}  // namespace

std::string Trim(std::string_view text) {
  size_t end = text.size();
  while (end > 0 && IsTrimmed(text[end - 1])) --end;
  return std::string(text.substr(0, end));
}

std::string LTrim(std::string_view text) {
  size_t start = 0;
  while (start < text.size() && IsTrimmed(text[start])) ++start;
  return std::string(text.substr(start));
}

std::string TrimAll(std::string_view text) { return LTrim(Trim(text)); }

namespace {
// A clause stands as a whole word when no letter, digit or path character
// follows it; '/' counts too, or "/data/x exclusive/t" would lose it.
bool EndsClause(const std::string& s, size_t after) {
  if (after >= s.size()) return true;
  uint8_t c = static_cast<uint8_t>(s[after]);
  return !(os::IsAlphaChar(c) || (c >= '0' && c <= '9') || c == '\\' || c == '_' || c == '/');
}
}  // namespace

bool StripClauseKeepingCase(const std::string& clause, std::string& s) {
  // Case mapping is byte for byte, so positions in the folded copy hold in s.
  std::string folded = os::UpperCase(s);
  const std::string upper_clause = os::UpperCase(clause);
  bool removed = false;
  if (!upper_clause.empty()) {
    size_t from = 0;
    for (;;) {
      size_t at = folded.find(upper_clause, from);
      if (at == std::string::npos) break;
      if (EndsClause(folded, at + upper_clause.size())) {
        folded.erase(at, upper_clause.size());
        s.erase(at, upper_clause.size());
        removed = true;
        from = at;
      } else {
        from = at + 1;
      }
    }
  }
  s = TrimAll(s);
  return removed;
}

bool StripClause(const std::string& clause, std::string& s) {
  s = os::UpperCase(s);
  return StripClauseKeepingCase(clause, s);
}

std::string kxAnsiToOem(std::string_view text) { return os::AnsiToOem(text); }
std::string kxOemToAnsi(std::string_view text) { return os::OemToAnsi(text); }

Proc RotorHook = nullptr;

uint16_t DosVersion() {
  os::OsVersion v = os::KernelVersion();
  return static_cast<uint16_t>((v.major & 0xFF) | ((v.minor & 0xFF) << 8));
}

uint32_t BiosTimerTicks() { return os::BiosTimerTicks(); }

}  // namespace kx
