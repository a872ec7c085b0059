// Kxmsg: the component layer's numbered messages (ids 57344 to 57874),
// raised as errors or shown as warnings that a silent mode can suppress,
// and the switches of the engine's automatic halt.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace kx {

enum TKxSilentMode : uint8_t { smGet, smOn, smOff };

// One value for a %s or %d of a message.
using FormatArg = std::variant<std::string, int64_t>;

// Every id the table holds, in order.
const std::vector<int>& KxMessageIds();

// The text of a message, converted OEM to ANSI; empty for an unknown id.
std::string kxLoadStr(int id);
std::string kxFmtLoadStr(int id, const std::vector<FormatArg>& args);
// %s and %d take the next value (a number for %s, a text for %d, as they
// stand); %% is a percent sign; a placeholder without a value is left out.
std::string Format(const std::string& format, const std::vector<FormatArg>& args);

// Always raise EKestrixError.
[[noreturn]] void KxError(int id);
[[noreturn]] void KxErrorFmt(int id, const std::vector<FormatArg>& args);
// Shown through the UI service while the silent mode is smOff; never raise.
void KxWarning(int id);
void KxWarningFmt(int id, const std::vector<FormatArg>& args);
void KxWarningRaw(const std::string& format, const std::vector<FormatArg>& args);

// The mode in force; it becomes `mode` unless that is smGet.
TKxSilentMode SilentMode(TKxSilentMode mode);

// Set the engine's AutoHalt; each returns its previous value.
bool SetAutoHaltOff();
bool SetAutoHaltOn();
bool Set_AutoHalt_OFF();
bool Set_AutoHalt_ON();

}  // namespace kx
