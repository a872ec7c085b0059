// The engine's one error convention: a code and a detail text, reported by
// halting, by an exception, through the user's handler, or only recorded.
#include <cstdlib>
#include <string>

#include "engine/common/kxcommon.h"
#include "platform/os/ui.h"

namespace kx {

// Turns a numeric code and a detail text into whichever form of reporting the program has chosen.
// SetError stores both through RecordError and, while AutoHalt is on, passes control to
// OnErrorHalt, which prefers an installed handler, then an exception, and otherwise shows a dialog
// and ends the process. With AutoHalt off the error stays recorded until the caller asks. DBFError
// keeps the latest code, while LastErrorCode and ErrorMessage are consumed by Message() and
// KxLastErrorMessage(), so a recorded error can be read as text once.
uint16_t DBFError = 0;
std::string ErrorMessage;
// Nonzero while an error waits to be read. Message() resets it to 0 but leaves DBFError alone, so
// the two can differ.
uint16_t LastErrorCode = 0;
bool ExceptionMode = false;
bool HaltInProgress = false;

namespace {

// Returns a string literal and never null, so ErrorText can append the result directly and nobody
// frees it. Codes 150 to 161 give the same texts as 19 to 30, and 162 the same as 32.
const char* Description(uint16_t code) {
  // Tested before the switch, so a case added for 1203 to 1299 would never be reached; 1200 to
  // 1202 lie just below the range and keep their own texts.
  if (code >= 1203 && code <= 1299) return "Network Error";
  switch (code) {
    case 1:
      return "Invalid DOS function code";
    case 2:
      return "File not found";
    case 3:
      return "Path not found";
    case 4:
      return "Too many open files";
    case 5:
      return "File access denied";
    case 6:
      return "Invalid file handle";
    case 8:
      return "Not enough memory";
    case 9:
      return "Memory block address invalid";
    case 10:
      return "Environment invalid";
    case 11:
      return "Format invalid";
    case 12:
      return "Invalid file access code";
    case 13:
      return "Data invalid";
    case 14:
      return "Unknown unit";
    case 15:
      return "Invalid drive number";
    case 16:
      return "Cannot remove current directory";
    case 17:
      return "Cannot rename across drives";
    case 18:
      return "Too many open files";
    case 19:
      return "Disk write-protected";
    case 20:
      return "Unknown unit";
    case 21:
      return "Drive not ready";
    case 22:
      return "Unknown command";
    case 23:
      return "CRC error in data";
    case 24:
      return "Bad drive request structure length";
    case 25:
      return "Disk seek error";
    case 26:
      return "Unknown media type";
    case 27:
      return "Disk sector not found";
    case 28:
      return "Printer out of paper";
    case 29:
      return "Device write fault";
    case 30:
      return "Device read fault";
    case 31:
      return "General failure";
    case 32:
      return "File sharing violation";
    case 33:
      return "File lock violation";
    case 34:
      return "Disk change invalid";
    case 35:
      return "File Control Block unavailable";
    case 36:
      return "File sharing buffer overflow";
    case 50:
      return "Unsupported network request";
    case 51:
      return "Remote machine not listening";
    case 52:
      return "Duplicate name on network";
    case 53:
      return "Network name not found";
    case 54:
      return "Network busy";
    case 55:
      return "Device no longer exists on network";
    case 56:
      return "Net-Bios command limit exceeded";
    case 57:
      return "Error in network adapter hardware";
    case 58:
      return "Incorrect response from network";
    case 59:
      return "Unexpected network error";
    case 60:
      return "Remote adapter incompatible";
    case 100:
      return "Disk read error";
    case 101:
      return "Disk write error (probable cause: Disk Full).";
    case 102:
      return "File not assigned";
    case 103:
      return "File not open";
    case 104:
      return "File not open for input";
    case 105:
      return "File not open for output";
    case 106:
      return "Invalid numeric format";
    case 150:
      return "Disk write-protected";
    case 151:
      return "Unknown unit";
    case 152:
      return "Drive not ready";
    case 153:
      return "Unknown command";
    case 154:
      return "CRC error in data";
    case 155:
      return "Bad drive request structure length";
    case 156:
      return "Disk seek error";
    case 157:
      return "Unknown media type";
    case 158:
      return "Disk sector not found";
    case 159:
      return "Printer out of paper";
    case 160:
      return "Device write fault";
    case 161:
      return "Device read fault";
    case 162:
      return "File sharing violation";
    case 200:
      return "Division by zero error";
    case 201:
      return "Range check error";
    case 202:
      return "Stack overflow error";
    case 203:
      return "Heap overflow error";
    case 204:
      return "Invalid pointer operation";
    case 205:
      return "Floating point overflow";
    case 206:
      return "Floating point underflow";
    case 207:
      return "Invalid floating point operation";
    case 208:
      return "Overlay-manager not installed";
    case 209:
      return "Overlay file read error";
    case 210:
      return "Not a dBASE data file";
    case 211:
      return "Invalid database field type encountered";
    case 212:
      return "Request beyond range";
    case 213:
      return "End of file found unexpectedly";
    case 214:
      return "File already in use";
    case 215:
      return "No database in use";
    case 216:
      return "GP Fault";
    case 217:
      return "Insufficient memory";
    case 218:
      return "Invalid pointer specified";
    case 219:
      return "Cannot duplicate file handle";
    case 220:
      return "Invalid parameter";
    case 221:
      return "Index file not open";
    case 222:
      return "Corrupted index file";
    case 223:
      return "Index version mismatch";
    case 224:
      return "Cyclical relationship detected";
    case 225:
      return "Exclusive Use() required";
    case 226:
      return "BROWSE not active";
    case 227:
      return "Insufficient disk space ";
    case 228:
      return "Unbalanced Push/Pop operation ";
    case 229:
      return "dBASE IV memo files not supported";
    case 230:
      return "No dBASE memory variables loaded";
    case 231:
      return "Screen library not open";
    case 239:
      return "Missing colon in time";
    case 240:
      return "Non-numeric character in time";
    case 241:
      return "Invalid time specified";
    case 242:
      return "Negative time specified";
    case 243:
      return "TimeDiff result negative";
    case 254:
      return "Kestrix internal error";
    case 266:
      return "Invalid size";
    case 351:
      return "Invalid expression";
    case 352:
    case 353:
    case 355:
      return "Expression error";
    case 354:
      return "Expression working pool overflow";
    case 356:
      return "Unknown data type in expression";
    case 357:
      return "Expression not compiled";
    case 358:
      return "Evaluation error";
    case 359:
      return "Empty expression";
    case 360:
      return "Expression too long";
    case 361:
      return "Invalid key expression type";
    case 362:
      return "Expression is not logical";
    case 1003:
      return "Invalid memo address";
    case 1004:
      return "Disk full";
    case 1005:
      return "Memo file write error";
    case 1007:
      return "Memo file is already open";
    case 1012:
      return "Insufficient disk space to pack memo file";
    case 1017:
      return "Cannot lock memo file";
    case 1018:
      return "Cannot unlock memo file";
    case 1019:
      return "Invalid memo operation: database not open or no memo field in database";
    case 1100:
      return "Not a valid operation on Linked List";
    case 1101:
      return "Virtual File Manager Unit not Linked in";
    case 1102:
      return "Virtual File Memory Management Error";
    case 1103:
      return "Invalid Operation ";
    case 1200:
      return "Record not locked";
    case 1201:
      return "File not locked";
    case 1202:
      return "Semaphore file error. Possible solutions: log into network or load SHARE.EXE before "
             "running Windows";
    case 1300:
      return "File format not supported";
    case 1301:
      return "File name matches several files that differ only in case";
    default:
      return "Undefined error";
  }
}

// A process exit status is 8 bits: a code that is a multiple of 256 must
// not end the program as a success.
int ExitStatusFor(uint16_t code) { return code > 255 ? 255 : code; }

}  // namespace

// Code 0 means no error and gives an empty string; code 8 gives "Error # 8 (Not enough memory)".
std::string ErrorText(uint16_t code) {
  if (code == 0) return {};
  return "Error # " + std::to_string(code) + " (" + Description(code) + ")";
}

std::string Message() {
  std::string text = std::move(ErrorMessage);
  ErrorMessage.clear();
  LastErrorCode = 0;
  return text;
}

// After GetMem fails with AutoHalt off, this gives "Error # 8 (Not enough memory)", a line break
// and "Not enough memory [GetMem()]"; a second call gives an empty string.
std::string KxLastErrorMessage() {
  if (LastErrorCode == 0) return {};
  // Must be built before Message() runs, since that call sets LastErrorCode to 0.
  std::string text = ErrorText(LastErrorCode);
  return text + "\r\n" + Message();
}

void RecordError(int32_t code, const std::string& msg) {
  // Only the low 16 bits are kept, so a code of -1 is stored as 65535 and described as "Undefined
  // error".
  DBFError = static_cast<uint16_t>(code);
  LastErrorCode = DBFError;
  ErrorMessage = msg;
}

// Returns to the caller when AutoHalt is off or a user handler returns, so the code after a call
// must still cope with the failure, as FreeMem does by leaving at once.
void SetError(int32_t code, const std::string& msg) {
  RecordError(code, msg);
  if (AutoHalt) OnErrorHalt();
}

// Sets no detail text and leaves LastErrorCode to OnErrorHalt, so with AutoHalt off the new code
// shows in DBFError alone.
void ReportCode(uint16_t code) {
  DBFError = code;
  if (AutoHalt) OnErrorHalt();
}

void OnErrorHalt() {
  if (HaltInProgress) return;
  // Set before the handler runs, so that the handler can call KxLastErrorMessage() and get this
  // code even when it came through ReportCode.
  LastErrorCode = DBFError;
  // The handler replaces the built-in reporting altogether. It is called even when DBFError is 0,
  // because the zero test comes after it.
  if (UserErrorHandler != nullptr) {
    UserErrorHandler();
    return;
  }
  if (DBFError == 0) return;
  std::string text = ErrorText(DBFError);
  if (ExceptionMode) {
    // Message() also clears the recorded detail, so whoever catches the exception finds it in the
    // exception's text and no longer through KxLastErrorMessage().
    text += "\r\n" + Message();
    throw EKestrixError(text);
  }
  text = Fit(text + "\r\n" + Message(), 255);
  WDialogBox(text, "Program halted.", 16);
  // std::exit runs static destructors and atexit functions. An error reported from one of them
  // must find this flag set, or it would open another dialog and call std::exit a second time,
  // which is undefined behavior.
  HaltInProgress = true;
  // Local objects up the call stack are not destroyed by std::exit. Code 8 ends with status 8,
  // code 266 with status 255.
  std::exit(ExitStatusFor(DBFError));
}

// Throws whatever AutoHalt and ExceptionMode say, and records nothing in DBFError or ErrorMessage.
void KestrixXError(const std::string& msg) { throw EKestrixError(msg); }

bool SetKxException(bool on) {
  bool previous = ExceptionMode;
  ExceptionMode = on;
  return previous;
}

bool SetAutoHalt(bool on) {
  bool previous = AutoHalt;
  AutoHalt = on;
  return previous;
}

void Set_AutoHalt_On() { AutoHalt = true; }
void Set_AutoHalt_Off() { AutoHalt = false; }
// Passing nullptr brings back the exception or the halt in OnErrorHalt. The old handler is not
// returned, so a caller who wants to restore it must read UserErrorHandler first.
void Set_ErrorHandler_To(ErrorHandlerProc handler) { UserErrorHandler = handler; }

uint16_t WDialogBox(const std::string& text, const std::string& caption, uint16_t style) {
  return static_cast<uint16_t>(os::Ui().MessageBox(Fit(text, 255), Fit(caption, 255), style));
}

}  // namespace kx
