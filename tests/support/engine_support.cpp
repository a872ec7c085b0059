// The engine's side of the test helpers: a clean engine state per test and
// the error state in assertion messages.
#include "engine/startup.h"
#include "engine/table/dbf4.h"
#include "platform/os/file_faults_internal.h"
#include "platform/os/ui.h"
#include "support/test_support.h"

namespace kx::test {

std::string EngineError() { return "DBFError=" + std::to_string(DBFError) + ": " + ErrorMessage; }

void ResetEngine() {
  // A fault left over from a failed test must not break the next one.
  os::SetFaultHook(nullptr);
  os::SetWriteFaultHook(nullptr);
  KxStartup();
  AutoHalt = false;
  ExceptionMode = false;
  UserErrorHandler = nullptr;
  CloseDatabases();
  DBFError = 0;
  ErrorMessage.clear();
  LastErrorCode = 0;
  MultiUser = true;
  IgnoreDel = false;
  UseAnsiTables = false;
  FileModeOverride = 0xFFFF;
  DbfFileMode = 66;
  CustomFileID = 0;
  CustomFileWithMemo = 0;
  AutoFixRecCount = false;
  FlushEnabled = false;
  DefaultKXMemoType = 0x8B;
  CenturyOn = false;
  Set_Country_To(0);
  Selected = 1;
  os::HeadlessUi().set_quiet(true);
}

}  // namespace kx::test
