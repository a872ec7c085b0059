// Start-up and shut-down of the units, in the engine's fixed order. The
// order is written out here rather than left to static initializers, whose
// order across files is unspecified and which a linker may drop.
#include "engine/startup.h"

#include <csignal>
#include <cstdlib>

#include "engine/common/kxcommon.h"
#include "engine/common/kxutils.h"
#include "engine/expr/kxparser.h"
#include "engine/index/kxndx.h"
#include "engine/memo/memo.h"
#include "engine/print/kxprint.h"
#include "engine/table/dbf4.h"
#include "engine/vfile/kxvfile.h"

namespace kx {

namespace {
bool started = false;
}

void KxStartup(void (*beside_tables)()) {
  if (started) {
    // The engine ran before the components were there: theirs runs now.
    if (beside_tables != nullptr) beside_tables();
    return;
  }
  started = true;
  // Standard output may be a pipe that closes early.
  std::signal(SIGPIPE, SIG_IGN);
  KxcommonInit();
  KxutilsInit();
  KxprintInit();
  Dbf4Init();
  KxvfileInit();
  if (beside_tables != nullptr) beside_tables();
  KxparserInit();
  MemoInit();
  KxndxInit();
  std::atexit(&KxShutdown);
}

void KxShutdown() {
  if (!started) return;
  started = false;
  // A throw out of an exit handler would end the process abnormally.
  ExceptionMode = false;
  KxndxDone();
  Dbf4Done();
  KxvfileDone();
  MemoDone();
  KxprintDone();
  KxcommonDone();
}

}  // namespace kx
