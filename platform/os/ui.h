// The user-interface services the engine needs: message boxes and
// questions, message processing while it waits, and the application's end.
// The default is headless: boxes go to standard error and questions get the
// safe answer unless a test scripted one. The demo installs its own.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace kx::os {

// Message box styles and answers, as the Windows numbers the engine uses.
inline constexpr uint16_t kBoxOk = 0x00;
inline constexpr uint16_t kBoxOkCancel = 0x01;
inline constexpr uint16_t kBoxAbortRetryIgnore = 0x02;
inline constexpr uint16_t kBoxYesNoCancel = 0x03;
inline constexpr uint16_t kBoxYesNo = 0x04;
inline constexpr uint16_t kBoxRetryCancel = 0x05;
inline constexpr uint16_t kBoxButtonsMask = 0x0F;
inline constexpr int kAnswerOk = 1, kAnswerCancel = 2, kAnswerAbort = 3, kAnswerRetry = 4, kAnswerIgnore = 5,
                     kAnswerYes = 6, kAnswerNo = 7;

struct TextSize {
  int width = 0, height = 0;
};

// Where the message window's parts go: its frame (a dialog frame with a
// caption, or none), its size, the message panel inside it, whether the
// background panel shows, and whether it is to be centred again over the
// form that was active when it was made (or the screen).
struct MessageWindowLayout {
  std::string caption;
  bool dialog_frame = false;
  int width = 0, height = 0;
  int panel_left = 0, panel_top = 0, panel_width = 0, panel_height = 0;
  bool background_shown = true;
  bool recentre = false;
  bool visible = false;
};

// A small stay-on-top window with one line of text, for messages and
// progress during long operations.
class MessageWindow {
 public:
  virtual ~MessageWindow() = default;
  // The extent of a text in the window's font, or in the system font of
  // captions.
  virtual TextSize MeasureText(const std::string& text, bool caption_font) = 0;
  // The caption's height and the dialog frame's width and height.
  virtual int CaptionHeight() = 0;
  virtual TextSize DialogFrame() = 0;
  virtual void Apply(const MessageWindowLayout& layout) = 0;
  // The message panel's text, painted at once.
  virtual void ShowText(const std::string& text) = 0;
};

class UiService {
 public:
  virtual ~UiService() = default;
  // Text and caption are engine text (ANSI page). Returns the answer.
  virtual int MessageBox(const std::string& text, const std::string& caption, uint16_t style) = 0;
  // Lets the platform handle pending events without user input.
  virtual void ProcessMessages() = 0;
  // True once the application was asked to end.
  virtual bool Terminated() const = 0;
  virtual void Terminate() = 0;
  // A plain message with an OK button.
  virtual void ShowMessage(const std::string& text) { MessageBox(text, "", kBoxOk); }
  virtual std::unique_ptr<MessageWindow> CreateMessageWindow() = 0;
};

// Writes boxes to standard error; answers from the script, else the safe
// answer: OK for a plain box, Cancel, Abort or No for a question.
class HeadlessUiService : public UiService {
 public:
  int MessageBox(const std::string& text, const std::string& caption, uint16_t style) override;
  void ProcessMessages() override {}
  bool Terminated() const override { return terminated_; }
  void Terminate() override { terminated_ = true; }

  // Measures every character 8 pixels wide and 13 high; remembers what each
  // window was told.
  std::unique_ptr<MessageWindow> CreateMessageWindow() override;

  void ScriptAnswer(int answer) { script_.push_back(answer); }
  // Boxes shown so far, caption and text, for tests.
  struct Shown {
    std::string caption, text;
    uint16_t style;
  };
  const std::deque<Shown>& shown() const { return shown_; }
  void set_quiet(bool quiet) { quiet_ = quiet; }
  // Message windows made so far: their last layout and every text shown.
  struct WindowRecord {
    MessageWindowLayout layout;
    std::vector<std::string> texts;
    bool destroyed = false;
  };
  const std::deque<WindowRecord>& windows() const { return windows_; }
  void ForgetWindows() { windows_.clear(); }

 private:
  friend class HeadlessMessageWindow;
  std::deque<WindowRecord> windows_;
  std::deque<int> script_;
  std::deque<Shown> shown_;
  bool terminated_ = false;
  bool quiet_ = false;
};

// The service in use; never null (the headless one until another is set).
UiService& Ui();
// Installs a service (not owned); nullptr goes back to the headless one.
void SetUiService(UiService* service);
HeadlessUiService& HeadlessUi();

}  // namespace kx::os
