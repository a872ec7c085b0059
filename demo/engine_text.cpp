#include "demo/engine_text.h"

#include <QList>
#include <stdexcept>

#include "engine/common/kxcommon.h"
#include "engine/table/table_text.h"

namespace kx::demo {

namespace {

// Engine line ends are CR LF; Qt wants LF alone.
QString FromUtf8(const std::string& utf8) {
  QString converted = QString::fromStdString(utf8);
  converted.remove(QChar('\r'));
  return converted;
}

// Boxes show engine text, in the ANSI page: a letter it lacks is named by
// its code point instead.
std::string AsEngineText(std::string utf8) {
  std::string text, refused;
  while (!os::Utf8ToPage(utf8, os::TextPage::kAnsi, &text, &refused)) {
    const QList<uint> code = QString::fromStdString(refused).toUcs4();
    const QString name = QStringLiteral("U+%1").arg(code.value(0, 0xFFFD), 4, 16, QChar('0')).toUpper();
    utf8.replace(utf8.find(refused), refused.size(), name.toStdString());
  }
  return text;
}

}  // namespace

QString FromEngine(const std::string& text) { return FromUtf8(os::AnsiToUtf8(text)); }

QString FromTableText(const std::string& text, os::TextPage page) { return FromUtf8(TextToUtf8(text, page)); }

QString FromStoredName(const std::string& bytes, os::TextPage page) { return FromUtf8(os::PageToUtf8(bytes, page)); }

std::string ToTableText(const QString& text, os::TextPage page) {
  // A refusal here is the user's to fix, not the engine's error: nothing
  // halts, and the engine's last error is left alone.
  const SaveAndRestore<bool> no_halt(&AutoHalt, false);
  const SaveAndRestore<uint16_t> code(&DBFError);
  const SaveAndRestore<uint16_t> last_code(&LastErrorCode);
  const SaveAndRestore<std::string> message(&ErrorMessage);
  std::string engine_text;
  if (!Utf8ToText(text.toStdString(), page, &engine_text)) throw std::runtime_error(AsEngineText(ErrorMessage));
  return engine_text;
}

}  // namespace kx::demo
