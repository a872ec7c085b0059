// The user-interface service on Qt Widgets: message boxes and questions as
// QMessageBox, the message and progress windows as small stay-on-top
// windows, and message processing that never delivers user input, so that
// a click cannot re-enter the engine while it waits.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/os/ui.h"

class QMessageBox;

namespace kx::demo {

class QtUiService : public os::UiService {
 public:
  int MessageBox(const std::string& text, const std::string& caption, uint16_t style) override;
  void ProcessMessages() override;
  bool Terminated() const override { return terminated_; }
  void Terminate() override;
  std::unique_ptr<os::MessageWindow> CreateMessageWindow() override;

  // Tests answer a box by clicking one of its buttons: the hook gets the
  // box once it is open, instead of a user.
  using AnswerHook = std::function<void(QMessageBox& box)>;
  void SetAnswerHook(AnswerHook hook) { answer_hook_ = std::move(hook); }

 private:
  AnswerHook answer_hook_;
  bool terminated_ = false;
};

}  // namespace kx::demo
