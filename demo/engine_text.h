// Engine text to and from Qt's strings. Messages and captions are in the
// ANSI page; a table's own text goes by the table's code page.
#pragma once

#include <QString>
#include <string>

#include "platform/os/codepage.h"

namespace kx::demo {

// Messages, captions and other engine text of the ANSI page.
QString FromEngine(const std::string& text);
// A table's record or memo text, as the engine holds it.
QString FromTableText(const std::string& text, os::TextPage page);
// A field or tag name, as the file holds it.
QString FromStoredName(const std::string& bytes, os::TextPage page);
// Typed text as the engine's text of a table stored in `page`. A character
// the page cannot hold throws std::runtime_error, whose text names it; the
// engine's error state stays as it was.
std::string ToTableText(const QString& text, os::TextPage page);

}  // namespace kx::demo
