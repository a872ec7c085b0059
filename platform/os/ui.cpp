// The headless user-interface service and the slot that holds the one in use.
#include "platform/os/ui.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "platform/os/codepage.h"

namespace kx::os {
namespace {

std::atomic<UiService*> g_service{nullptr};

// The answer that does no harm: never overwrite, never retry for ever.
int SafeAnswer(uint16_t style) {
  switch (style & kBoxButtonsMask) {
    case kBoxOk:
      return kAnswerOk;
    case kBoxAbortRetryIgnore:
      return kAnswerAbort;
    case kBoxYesNo:
      return kAnswerNo;
    default:  // OK/Cancel, Yes/No/Cancel, Retry/Cancel and anything unknown
      return kAnswerCancel;
  }
}

void WriteToStandardError(const std::string& text) {
  const char* bytes = text.data();
  size_t left = text.size();
  while (left > 0) {
    const ssize_t n = write(STDERR_FILENO, bytes, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes += n;
    left -= static_cast<size_t>(n);
  }
}

}  // namespace

int HeadlessUiService::MessageBox(const std::string& text, const std::string& caption, uint16_t style) {
  shown_.push_back({caption, text, style});
  if (!quiet_) {
    std::string line = AnsiToUtf8(text) + "\n";
    if (!caption.empty()) line = AnsiToUtf8(caption) + ": " + line;
    WriteToStandardError(line);
  }
  if (!script_.empty()) {
    const int answer = script_.front();
    script_.pop_front();
    return answer;
  }
  return SafeAnswer(style);
}

// Fixed metrics, so that sizes are the same on every machine.
class HeadlessMessageWindow : public MessageWindow {
 public:
  HeadlessMessageWindow(HeadlessUiService& service, size_t index) : service_(service), index_(index) {}
  ~HeadlessMessageWindow() override { Record().destroyed = true; }
  TextSize MeasureText(const std::string& text, bool) override {
    return {static_cast<int>(text.size()) * kCharWidth, kLineHeight};
  }
  int CaptionHeight() override { return 18; }
  TextSize DialogFrame() override { return {3, 3}; }
  void Apply(const MessageWindowLayout& layout) override { Record().layout = layout; }
  void ShowText(const std::string& text) override { Record().texts.push_back(text); }

 private:
  static constexpr int kCharWidth = 8, kLineHeight = 13;
  // A test may forget the windows while one is still open.
  HeadlessUiService::WindowRecord& Record() {
    if (index_ >= service_.windows_.size()) {
      index_ = service_.windows_.size();
      service_.windows_.emplace_back();
    }
    return service_.windows_[index_];
  }
  HeadlessUiService& service_;
  size_t index_;
};

std::unique_ptr<MessageWindow> HeadlessUiService::CreateMessageWindow() {
  windows_.emplace_back();
  return std::make_unique<HeadlessMessageWindow>(*this, windows_.size() - 1);
}

HeadlessUiService& HeadlessUi() {
  static HeadlessUiService service;
  return service;
}

UiService& Ui() {
  UiService* service = g_service.load();
  return service != nullptr ? *service : HeadlessUi();
}

void SetUiService(UiService* service) { g_service.store(service); }

}  // namespace kx::os
