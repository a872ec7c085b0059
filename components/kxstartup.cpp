/*
 * Starts the engine with UcommonInit passed along as a callback.
 */
#include "components/kxstartup.h"

#include "components/ucommon.h"
#include "engine/startup.h"

namespace kx {

void KxComponentsStartup() { KxStartup(&UcommonInit); }

}  // namespace kx
