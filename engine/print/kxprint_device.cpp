// The output device and its console and printer sinks, the switches that
// route it, and the unit's start and end.
#include <cstdio>

#include "engine/common/kxcommon.h"
#include "engine/common/kxutils.h"
#include "engine/print/kxprint.h"
#include "engine/print/kxprint_internal.h"
#include "platform/os/codepage.h"
#include "platform/os/file.h"

namespace kx {

uint16_t PrintDevice = 0;
bool FlushPrintDevice = false;
char PrintFramingChar = '\0';
std::string PrinterFileName = "KESTRIX.PRN";

TextDevice Alternate;

namespace {

// Several programs may print to one printer file, so it is shared and every
// write goes to its end as it is then.
constexpr uint16_t kPrinterMode = os::kModeReadWrite | os::kShareDenyNone;

os::File printer_file;
std::string printer_opened_as;  // PrinterFileName when it was opened

// A CR that ended the last console write, waiting to see whether an LF
// follows.
bool console_cr_held = false;

// The console shows engine output as OEM text, frames included, with the
// line ends of the terminal.
void WriteConsole(std::string_view oem) {
  std::string text;
  text.reserve(oem.size() + 1);
  if (console_cr_held && !oem.empty()) {
    if (oem.front() != '\n') text += '\r';
    console_cr_held = false;
  }
  for (size_t i = 0; i < oem.size(); ++i) {
    if (oem[i] == '\r') {
      if (i + 1 == oem.size()) {
        console_cr_held = true;
        continue;
      }
      if (oem[i + 1] == '\n') continue;
    }
    text += oem[i];
  }
  const std::string shown = os::OemToUtf8(text);
  // The console has no error of its own to report: a closed output is
  // simply not shown.
  std::fwrite(shown.data(), 1, shown.size(), stdout);
  std::fflush(stdout);
}

void EndConsole() {
  if (!console_cr_held) return;
  console_cr_held = false;
  std::fwrite("\r", 1, 1, stdout);
  std::fflush(stdout);
}

int OpenPrinterFile() {
  const std::string path = FExpand(PrinterFileName);
  const int rc = os::FileExists(path) ? printer_file.Open(path, kPrinterMode) : printer_file.Create(path, kPrinterMode);
  if (rc == 0) printer_opened_as = PrinterFileName;
  return rc;
}

// A copy onto "PRN" prints the file's bytes as they are.
int CopyToPrinter(const char* bytes, size_t length) { return PrinterWrite(std::string_view(bytes, length)); }

}  // namespace

namespace print_internal {

void ClosePrinterFile() {
  IgnoreError(static_cast<uint16_t>(printer_file.Close()));
  printer_opened_as.clear();
}

}  // namespace print_internal

int PrinterWrite(std::string_view bytes) {
  if (bytes.empty()) return 0;
  if (printer_file.IsOpen() && printer_opened_as != PrinterFileName) print_internal::ClosePrinterFile();
  if (!printer_file.IsOpen()) {
    const int rc = OpenPrinterFile();
    if (rc != 0) return rc;
  }
  uint64_t end = 0;
  const int rc = printer_file.Size(&end);
  if (rc != 0) return rc;
  return printer_file.WriteAt(end, bytes.data(), bytes.size());
}

// ---- The device -----------------------------------------------------------

int TextDevice::Write(std::string_view text) {
  int first_error = 0;
  for (char c : text) {
    buffer_[used_++] = c;
    if (used_ == kBufferSize) {
      const int rc = Deliver(first_error == 0);
      if (first_error == 0) first_error = rc;
    }
  }
  const int rc = Deliver(first_error == 0);
  if (first_error == 0) first_error = rc;
  return first_error;
}

int TextDevice::WriteLn(std::string_view text) {
  std::string line(text);
  line += "\r\n";
  return Write(line);
}

int TextDevice::Flush() { return Deliver(true); }

int TextDevice::Deliver(bool report) {
  if (used_ == 0) return 0;
  const std::string_view bytes(buffer_, used_);
  // Each sink gets the bytes whatever another one did; the first failure is
  // the one reported, once every sink had its turn and the buffer is empty.
  int alternate_error = 0, printer_error = 0;
  if (Console_On) WriteConsole(bytes);
  if (Alternate_On) alternate_error = print_internal::AlternateFileWrite(bytes);
  if (Print_On) printer_error = PrinterWrite(bytes);
  used_ = 0;
  if (!report) return alternate_error != 0 ? alternate_error : printer_error;
  if (alternate_error != 0) {
    DOSError = alternate_error;
    SetError(alternate_error, "Output error, alternate file: " + AlternateName);
    return alternate_error;
  }
  if (printer_error != 0) {
    DOSError = printer_error;
    SetError(printer_error, "Output error, alternate file: ");
    return printer_error;
  }
  return 0;
}

// ---- Switches -------------------------------------------------------------

void Set_Console_On() { Console_On = true; }
void Set_Console_Off() { Console_On = false; }
void Set_Print_On() { Print_On = true; }

void Set_Print_Off() {
  Print_On = false;
  if (FlushPrintDevice) FlushPrinterPort();
}

void Set_Printer_Port_To(uint8_t port) { PrintDevice = port == 0 ? 0 : port - 1; }

bool PrinterReady(uint8_t port) {
  if (UserPrinterCheck == nullptr) return true;
  return reinterpret_cast<PrinterCheckFunc>(UserPrinterCheck)(port);
}

void FlushPrinterPort() { print_internal::ClosePrinterFile(); }

// ---- Unit life ------------------------------------------------------------

void KxprintInit() {
  Alternate.Reset();
  print_internal::CloseAlternateFile();
  print_internal::ClosePrinterFile();
  PrintDevice = 0;
  FlushPrintDevice = false;
  PrintFramingChar = '\0';
  print_internal::ResetPage();
  PrinterOutput = &CopyToPrinter;
}

void KxprintDone() {
  PrinterOutput = nullptr;
  // Every write empties the buffer before it returns, so nothing waits.
  Alternate.Reset();
  EndConsole();
  print_internal::CloseAlternateFile();
  print_internal::ClosePrinterFile();
  print_internal::ResetPage();
}

}  // namespace kx
