// The processor's family number, for the engine's CPU query.
#pragma once

namespace kx::os {

// The "cpu family" of /proc/cpuinfo; 6 when it cannot be read.
int ProcessorFamily();

}  // namespace kx::os
