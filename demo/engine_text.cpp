#include "demo/engine_text.h"

#include <stdexcept>

#include "platform/os/codepage.h"

namespace kx::demo {

// Engine line ends are CR LF; Qt wants LF alone.
QString FromEngine(const std::string& text) {
  QString converted = QString::fromStdString(os::AnsiToUtf8(text));
  converted.remove(QChar('\r'));
  return converted;
}

std::string ToEngine(const QString& text) {
  std::string bytes, refused;
  if (!os::Utf8ToPage(text.toStdString(), os::TextPage::kAnsi, &bytes, &refused))
    throw std::runtime_error("The character \"" + refused + "\" cannot be stored in the table.");
  return bytes;
}

}  // namespace kx::demo
