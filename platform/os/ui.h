// The user-interface services the engine needs: message boxes and
// questions, message processing while it waits, and the application's end.
// The default is headless: boxes go to standard error and questions get the
// safe answer unless a test scripted one. The demo installs its own.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

namespace kx::os {

// Message box styles and answers, as the Windows numbers the engine uses.
inline constexpr uint16_t kBoxOk = 0x00;
inline constexpr uint16_t kBoxOkCancel = 0x01;
inline constexpr uint16_t kBoxAbortRetryIgnore = 0x02;
inline constexpr uint16_t kBoxYesNoCancel = 0x03;
inline constexpr uint16_t kBoxYesNo = 0x04;
inline constexpr uint16_t kBoxRetryCancel = 0x05;
inline constexpr uint16_t kBoxButtonsMask = 0x0F;
inline constexpr int kAnswerOk = 1, kAnswerCancel = 2, kAnswerAbort = 3, kAnswerRetry = 4,
                     kAnswerIgnore = 5, kAnswerYes = 6, kAnswerNo = 7;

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
};

// Writes boxes to standard error; answers from the script, else the safe
// answer: OK for a plain box, Cancel, Abort or No for a question.
class HeadlessUiService : public UiService {
 public:
  int MessageBox(const std::string& text, const std::string& caption, uint16_t style) override;
  void ProcessMessages() override {}
  bool Terminated() const override { return terminated_; }
  void Terminate() override { terminated_ = true; }

  void ScriptAnswer(int answer) { script_.push_back(answer); }
  // Boxes shown so far, caption and text, for tests.
  struct Shown {
    std::string caption, text;
    uint16_t style;
  };
  const std::deque<Shown>& shown() const { return shown_; }
  void set_quiet(bool quiet) { quiet_ = quiet; }

 private:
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
