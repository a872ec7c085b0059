// The one start-up and shut-down of the engine: every unit's initialization
// in its fixed order, and the finalizations in reverse at the end.
#pragma once

namespace kx {

// Runs the units' initializations once; later calls do nothing. Registers
// KxShutdown to run at exit.
void KxStartup();
// Runs the finalizations (work areas closed, files written). Errors while
// winding down are recorded, never thrown.
void KxShutdown();

}  // namespace kx
