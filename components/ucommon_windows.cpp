// The message window and the progress window built on it. The UI service
// draws them; the sizes are worked out here, from its text measures.
#include <algorithm>

#include "components/ucommon.h"

namespace kx {

namespace {
constexpr int kTextMargin = 30;
constexpr int kPlainFrame = 4;
constexpr size_t kBarLength = 100;
}  // namespace

TKxMsg::TKxMsg() : window_(os::Ui().CreateMessageWindow()) {}

void TKxMsg::Show(const std::string& text) {
  if (!text.empty()) message_ = text;
  const os::TextSize extent = window_->MeasureText(message_, false);
  int height = extent.height + kTextMargin;
  int width = extent.width + kTextMargin;
  const bool dialog = !layout_.caption.empty();
  const bool style_changed = dialog != layout_.dialog_frame;
  layout_.dialog_frame = dialog;
  int caption_height = 0, caption_width = 0;
  os::TextSize frame{kPlainFrame, kPlainFrame};
  if (dialog) {
    caption_height = window_->CaptionHeight();
    frame = window_->DialogFrame();
    caption_width = window_->MeasureText(layout_.caption, true).width;
  }
  layout_.background_shown = !dialog;
  height += caption_height;
  width = std::max(width, caption_width);
  layout_.recentre = layout_.width < width || layout_.height < height || style_changed;
  if (layout_.recentre) {
    // Neither side shrinks: the window only ever grows while it lives.
    layout_.width = std::max(layout_.width, width);
    layout_.height = std::max(layout_.height, height);
    layout_.panel_width = layout_.width - 2 * frame.width;
    layout_.panel_height = layout_.height - caption_height - 2 * frame.height;
    layout_.panel_left = dialog ? 0 : frame.width;
    layout_.panel_top = dialog ? 0 : frame.height;
  }
  // Also after Hide, though the size did not change.
  layout_.visible = true;
  window_->Apply(layout_);
  window_->ShowText(message_);
  os::Ui().ProcessMessages();
}

void TKxMsg::Hide() {
  layout_.visible = false;
  layout_.recentre = false;
  window_->Apply(layout_);
}

TKxProgress100::TKxProgress100(const std::string& caption) : bar_(kBarLength, '|') {
  SetCaption(caption);
  Show(bar_);
}

void TKxProgress100::DoProgress() {
  if (!bar_.empty())
    bar_.erase(0, 1);
  else
    bar_.assign(kBarLength, '|');
  Show(bar_);
}

}  // namespace kx
