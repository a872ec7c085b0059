// The one start-up and shut-down of the engine: every unit's initialization
// in its fixed order, and the finalizations in reverse at the end.
#pragma once

namespace kx {

// Runs the units' initializations once and registers KxShutdown to run at
// exit. A unit above the engine whose place in the fixed order is after the
// work areas and before the index units (the components' regional
// settings) passes its initialization as `beside_tables`; a later call runs
// only that.
void KxStartup(void (*beside_tables)() = nullptr);
// Runs the finalizations (work areas closed, files written). Errors while
// winding down are recorded, never thrown.
void KxShutdown();

}  // namespace kx
