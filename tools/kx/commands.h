// The kx tool's commands.
#pragma once

namespace kx::tool {
int Main(int argc, char** argv);
}
