/*
 * Turns the engine's requests for message boxes and status windows into Qt widgets. One group of
 * bits in a style word picks the icon and another the buttons; the same button table then fills
 * the box, sets its default and translates the click back into the engine's answer number. For a
 * status window the caller can measure texts and frames first, then passes a finished layout to
 * Apply.
 */
#include "demo/qt_ui_service.h"

#include <QApplication>
#include <QEventLoop>
#include <QFontMetrics>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QWidget>

#include "demo/engine_text.h"

namespace kx::demo {
namespace {

// The icon is the second hex digit of the style: 0x24 & 0xF0 is 0x20, a question, whatever the low
// digit holds.
constexpr uint16_t kIconMask = 0xF0;

QMessageBox::Icon IconOf(uint16_t style) {
  switch (style & kIconMask) {
    case 0x10:
      return QMessageBox::Critical;
    case 0x20:
      return QMessageBox::Question;
    case 0x30:
      return QMessageBox::Warning;
    case 0x40:
      return QMessageBox::Information;
    default:
      return QMessageBox::NoIcon;
  }
}

struct ButtonAnswer {
  QMessageBox::StandardButton button;
  int answer;
};

// The buttons of a style in their order, the last one the answer of Escape.
std::vector<ButtonAnswer> ButtonsOf(uint16_t style) {
  using B = QMessageBox;
  // An unknown button code gets a lone OK, so the list is never empty and callers may use front()
  // and back() unchecked.
  switch (style & os::kBoxButtonsMask) {
    case os::kBoxOkCancel:
      return {{B::Ok, os::kAnswerOk}, {B::Cancel, os::kAnswerCancel}};
    case os::kBoxAbortRetryIgnore:
      return {{B::Abort, os::kAnswerAbort}, {B::Retry, os::kAnswerRetry}, {B::Ignore, os::kAnswerIgnore}};
    case os::kBoxYesNoCancel:
      return {{B::Yes, os::kAnswerYes}, {B::No, os::kAnswerNo}, {B::Cancel, os::kAnswerCancel}};
    case os::kBoxYesNo:
      return {{B::Yes, os::kAnswerYes}, {B::No, os::kAnswerNo}};
    case os::kBoxRetryCancel:
      return {{B::Retry, os::kAnswerRetry}, {B::Cancel, os::kAnswerCancel}};
    default:
      return {{B::Ok, os::kAnswerOk}};
  }
}

// The safe answer of the headless service, for a box closed without a click.
int AnswerOfClosedBox(uint16_t style) {
  const std::vector<ButtonAnswer> buttons = ButtonsOf(style);
  // The last button here is Ignore, which would let the failed work go on, so Abort is named
  // outright. Other styles give their last button: Cancel, No or a lone OK.
  if ((style & os::kBoxButtonsMask) == os::kBoxAbortRetryIgnore) return os::kAnswerAbort;
  return buttons.back().answer;
}

// The label is a child of the window, so Qt deletes it with window_ and panel_ must stay a plain
// pointer. window_ is declared first because the constructor hands it to the label.
class QtMessageWindow : public os::MessageWindow {
 public:
  QtMessageWindow()
      : window_(new QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint)), panel_(new QLabel(window_.get())) {
    panel_->setAlignment(Qt::AlignCenter);
    panel_->setFrameShape(QFrame::Panel);
    panel_->setFrameShadow(QFrame::Sunken);
  }
  os::TextSize MeasureText(const std::string& text, bool caption_font) override {
    const QFontMetrics metrics(caption_font ? QApplication::font("QMdiSubWindowTitleBar") : panel_->font());
    const QSize size = metrics.size(Qt::TextSingleLine, FromEngine(text));
    return {size.width(), size.height()};
  }
  int CaptionHeight() override { return window_->style()->pixelMetric(QStyle::PM_TitleBarHeight); }
  os::TextSize DialogFrame() override {
    const int frame = window_->style()->pixelMetric(QStyle::PM_DefaultFrameWidth);
    return {frame, frame};
  }
  void Apply(const os::MessageWindowLayout& layout) override {
    const Qt::WindowFlags frame = layout.dialog_frame ? Qt::WindowFlags() : Qt::WindowFlags(Qt::FramelessWindowHint);
    // Changing the flags of a shown window hides it in Qt, so setVisible has to come last.
    window_->setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint | frame);
    window_->setWindowTitle(FromEngine(layout.caption));
    window_->resize(layout.width, layout.height);
    panel_->setGeometry(layout.panel_left, layout.panel_top, layout.panel_width, layout.panel_height);
    window_->setAutoFillBackground(layout.background_shown);
    if (layout.recentre) Centre();
    window_->setVisible(layout.visible);
  }
  void ShowText(const std::string& text) override {
    panel_->setText(FromEngine(text));
    // Inside a long operation no event loop runs: paint now.
    panel_->repaint();
  }

 private:
  void Centre() {
    const QWidget* over = QApplication::activeWindow();
    QRect area = over != nullptr ? over->frameGeometry() : QRect();
    if (area.isNull() && QApplication::primaryScreen() != nullptr)
      area = QApplication::primaryScreen()->availableGeometry();
    QRect mine = window_->frameGeometry();
    mine.moveCenter(area.center());
    window_->move(mine.topLeft());
  }
  std::unique_ptr<QWidget> window_;
  QLabel* panel_;
};

}  // namespace

int QtUiService::MessageBox(const std::string& text, const std::string& caption, uint16_t style) {
  QMessageBox box(IconOf(style), FromEngine(caption), FromEngine(text), QMessageBox::NoButton,
                  QApplication::activeWindow());
  const std::vector<ButtonAnswer> buttons = ButtonsOf(style);
  for (const ButtonAnswer& b : buttons) box.addButton(b.button);
  box.setDefaultButton(buttons.front().button);
  // open() returns at once, so the hook can click a button of the live box; exec() would wait here
  // for a user.
  if (answer_hook_) {
    box.open();
    answer_hook_(box);
  } else {
    box.exec();
  }
  for (const ButtonAnswer& b : buttons)
    if (box.clickedButton() != nullptr && box.clickedButton() == box.button(b.button)) return b.answer;
  return AnswerOfClosedBox(style);
}

// User input is held back, not lost: Qt delivers it once events are processed without this flag.
void QtUiService::ProcessMessages() { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); }

void QtUiService::Terminate() {
  // The flag stays set, so Terminated() reports the request even when no event loop is running for
  // quit() to end.
  terminated_ = true;
  QCoreApplication::quit();
}

std::unique_ptr<os::MessageWindow> QtUiService::CreateMessageWindow() { return std::make_unique<QtMessageWindow>(); }

}  // namespace kx::demo
