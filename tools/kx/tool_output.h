// How kx commands answer: results on standard output, errors on standard
// error with exit status 1.
#pragma once

#include <functional>
#include <string>

#include "kestrix.hpp"

namespace kx::tool {

void Out(const std::string& text);
// The command's help on standard output; exit status 0.
int Help(const char* text);
// A wrong command line: what is wrong and the help on standard error; 1,
// as for every failure, so scripts test one status.
int Misuse(const std::string& error, const char* help);
// Runs the command; a kx::Error it throws is printed on standard error
// and gives 1, else 0.
int Guarded(const std::function<void()>& command);
// A value or a request the tool refuses, in the engine's form of error.
Error Refused(const std::string& detail, const std::string& file);

}  // namespace kx::tool
