// The components' start-up: the engine's units with the components' own in
// their place of the fixed order (Ucommon after the work areas), which the
// engine cannot call by name since it sits below them.
#pragma once

namespace kx {

void KxComponentsStartup();

}  // namespace kx
