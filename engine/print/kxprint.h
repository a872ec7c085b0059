// The engine's text output channel and page buffer. Listings and memo
// printing write lines to one output device, `Alternate`, which hands every
// byte to the console, the alternate text file and the printer file as the
// switches Console_On, Alternate_On and Print_On say. The page buffer is a
// grid of cells into which text, printer control strings and box frames are
// placed by column and line (both from 1), then sent out as a whole page.
//
// The printer is a file, PrinterFileName, opened when the first byte goes to
// it and appended to, so a program that never prints leaves nothing behind.
// Bytes go to files and the printer raw (frames are code page 437, control
// strings are for the printer); the console shows them as OEM text in UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kx {

// ---- Settings -----------------------------------------------------------

// Printer port, 0-based (0 is LPT1). Only kept: the printer is a file.
extern uint16_t PrintDevice;
// After Eject and Set_Print_Off, end the printer file's job (FlushPrinterPort).
extern bool FlushPrintDevice;
// Marks an embedded control string inside AtPrint text; #0 by default, so
// ordinary text holds none.
extern char PrintFramingChar;
// Where printer output goes. Default "KESTRIX.PRN", taken relative to the
// current directory when the file is opened. A change takes effect at the
// next byte printed.
extern std::string PrinterFileName;

// A printer check routine kept in UserPrinterCheck (declared as a plain
// pointer with the settings): true when the printer on `port` is ready.
using PrinterCheckFunc = bool (*)(uint8_t port);

// ---- The output device --------------------------------------------------

// A text device with a 128-byte buffer. Every Write and WriteLn hands all
// its bytes on before it returns, so a switch changed between two writes
// routes the next one. Line ends are CR LF.
class TextDevice {
 public:
  // 0, or the first I/O error of this call (already reported by SetError;
  // the other sinks still got the bytes).
  int Write(std::string_view text);
  int WriteLn(std::string_view text = {});
  // Hands on what the buffer holds.
  int Flush();
  // Drops buffered bytes, as at start-up.
  void Reset() { used_ = 0; }

 private:
  // Hands the buffer to the sinks; reports a failure only when `report`.
  int Deliver(bool report);

  static constexpr size_t kBufferSize = 128;
  char buffer_[kBufferSize] = {};
  size_t used_ = 0;
};

extern TextDevice Alternate;

// Raw bytes to the printer file, opening it first when needed: 0 or the DOS
// number. Reports nothing; the device and Eject decide what a failure means.
int PrinterWrite(std::string_view bytes);

// ---- Switches -----------------------------------------------------------

// Route the output device to the console, and to the printer file; Set_Print_Off
// ends the printer job when FlushPrintDevice is set.
void Set_Console_On();
void Set_Console_Off();
void Set_Print_On();
void Set_Print_Off();
void Set_Printer_Port_To(uint8_t port);  // port 0 means the default, LPT1
bool PrinterReady(uint8_t port);         // asks UserPrinterCheck; true without one
// Ends the printer file's job: the file is closed (errors ignored) and the
// next byte printed opens it again.
void FlushPrinterPort();

// Opens the alternate file: the name, optionally followed by " APPEND";
// "TXT" is added when the name has no extension. Under Safety_On an
// existing file is overwritten only when the user agrees. An empty name
// only closes the current file. Alternate_On stays off until
// Set_Alternate_On.
void Set_Alternate_To(std::string_view name);
void Set_Alternate_On();  // only while an alternate file is open
void Set_Alternate_Off();

// ---- The page buffer ----------------------------------------------------

enum DirectionType : uint8_t { Vertical = 0, Horizontal = 1 };

// Drops the page and its control strings, then sets the size (the width is
// at most 255 columns).
void Set_PageSize_To(uint16_t width, uint16_t lines);
uint16_t PageWidth();
uint16_t PageLength();
void ClearPage();  // drops the page and its control strings
// Highest line written since the page was cleared.
uint16_t MaxPageLines();

// Places text at (col, line); cells off the page are dropped. Text between
// two PrintFramingChar becomes a control string in front of the character
// that follows it.
void AtPrint(uint16_t col, uint16_t line, std::string_view text);
// One control string (at most 255 bytes) sent in front of the cell's
// character; it replaces one already there.
void AtPrintControl(uint16_t col, uint16_t line, std::string_view text);
// What a cell holds; a blank and "" off the page.
char WhatsAtPrint(uint16_t col, uint16_t line);
std::string WhatsAtPrintControl(uint16_t col, uint16_t line);
// The line without trailing blanks; empty off the page or without a page.
std::string PageLine(uint16_t line);

// A frame from (x1, y1) to (x2, y2) with inner dividers; styles 1 single,
// 2 double, 3 block, 4 double vertical, 5 double horizontal (others mean 1).
void AtPrintGrid(uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2, uint8_t style, uint16_t h_lines, uint16_t v_lines);
// One line that joins the frame characters it meets into tees and crossings.
// A length of 0 draws nothing, 1 the start cell only.
void AtPrintLine(DirectionType direction, uint16_t x, uint16_t y, uint16_t length, uint16_t style);

// Writes every line of the page to the output device: a line with control
// strings at full width, any other without trailing blanks.
void SendPage();
// SendPage with Print_On forced on for the while.
void PrintPage();
// Prints and drops the page; without a page, sends a form feed to the
// printer, asking Abort/Retry/Ignore while that fails.
void Eject();

// ---- Unit life ------------------------------------------------------------

// Start-up: device ready, page settings at their defaults, no files open.
void KxprintInit();
// Shut-down: device flushed, alternate and printer files closed; errors
// are ignored.
void KxprintDone();

}  // namespace kx
