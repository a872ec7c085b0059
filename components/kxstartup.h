// The components' start-up: the engine's, then the components' own, which
// the engine cannot call since it sits below them.
#pragma once

namespace kx {

void KxComponentsStartup();

}  // namespace kx
