// Text between people (UTF-8) and a table opened through kestrix.hpp.
#pragma once

#include <string>

#include "kestrix.hpp"
#include "platform/os/codepage.h"

namespace kx::tool {

bool IsOem(const Table& table);
// The engine's text of a table as UTF-8 in `page`: the engine holds an
// OEM table's text in the ANSI page, and the two are a bijection, so the
// stored bytes come back whole.
std::string Decode(const std::string& engine_text, bool oem, os::TextPage page);
// Typed text (UTF-8) as the engine's text for the table, which must be the
// one selected last; a character its page cannot hold throws.
std::string ForEngine(const Table& table, const std::string& typed);

// A value or a request the tool refuses, in the engine's form of error.
Error Refused(const std::string& detail, const std::string& file);

}  // namespace kx::tool
