// `kx shell`: an xBase command prompt over the engine, one command a line
// on standard input, one line of result on standard output.
#pragma once

#include <string>

namespace kx::tool {

int Shell();
// Runs one command line; returns its result line, or nullopt for quit.
bool RunCommand(const std::string& line, std::string* result);

}  // namespace kx::tool
