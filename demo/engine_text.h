// Engine text (the ANSI page) to and from Qt's strings.
#pragma once

#include <QString>
#include <string>

namespace kx::demo {

QString FromEngine(const std::string& text);
// Throws std::runtime_error for a character the page lacks.
std::string ToEngine(const QString& text);

}  // namespace kx::demo
