// Name helpers, placing a label beside a control, waiting, and the unit's
// start-up.
#include "components/kxmsg.h"
#include "components/ucommon.h"
#include "engine/common/kxcommon.h"
#include "engine/table/dbf4.h"
#include "platform/os/clock.h"
#include "platform/os/codepage.h"

namespace kx {

std::string yesWord, noWord, trueWord, falseWord;

namespace {
constexpr size_t kWordCapacity = 20;
constexpr int kLabelGap = 4;
}  // namespace

void UcommonInit() {
  yesWord = Fit(kxLoadStr(57859), kWordCapacity);
  noWord = Fit(kxLoadStr(57860), kWordCapacity);
  trueWord = Fit(kDataTrueWord, kWordCapacity);
  falseWord = Fit(kDataFalseWord, kWordCapacity);
  // The engine follows the regional date format before any table opens.
  KxLoadRegionalSettings();
  // Has to come after the load, as it copies what Regional holds at this moment; a later change to
  // Regional reaches the engine with another call.
  KxReadEnvSettings();
}

std::string TrimALL(const std::string& s) { return TrimAll(s); }

// Trimming first keeps a leading blank from cutting the whole name away. "Cust No " becomes "cust"
// and gives false; an empty name stays empty and gives true.
bool NormalizeName(std::string& s) {
  s = os::LowerCase(TrimALL(s));
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if ((c >= '0' && c <= '9') || c == '_' || (c >= 'a' && c <= 'z')) continue;
    s.resize(i);
    return false;
  }
  return true;
}

// The result of NormalizeName is dropped here, so a caller that must know of a cut has to call
// that one itself.
std::string NormalizedCopy(const std::string& s) {
  std::string copy = s;
  NormalizeName(copy);
  return copy;
}

void AdjustLabelPos(TKxLabel* label, TKxCaptionPosType pos, const TKxControlBounds* control) {
  if (label == nullptr || control == nullptr || pos == cpDetached) return;
  // Emptied first, so that the toolkit's auto-size starts from the new place.
  const std::string caption = label->Caption;
  label->Caption.clear();
  label->Width = 0;
  // A control at Top 100 with Height 20 and a label 13 high give 83 above and 124 below.
  const int above = control->Top - label->Height - kLabelGap;
  const int below = control->Top + control->Height + kLabelGap;
  const int right_edge = control->Left + control->Width;
  switch (pos) {
    case cpLeft:
      label->Top = control->Top + kLabelGap;
      label->Left = control->Left - kLabelGap;
      // Right-justified, the caption grows to the left, away from the control; with the control's
      // Left at 50 it ends at 46.
      label->Alignment = taRightJustify;
      break;
    case cpRight:
      label->Top = control->Top + kLabelGap;
      label->Left = right_edge + kLabelGap;
      label->Alignment = taLeftJustify;
      break;
    case cpTopLeft:
      label->Top = above;
      label->Left = control->Left;
      label->Alignment = taLeftJustify;
      break;
    case cpTopRight:
      label->Top = above;
      label->Left = right_edge;
      label->Alignment = taRightJustify;
      break;
    case cpBottomLeft:
      label->Top = below;
      label->Left = control->Left;
      label->Alignment = taLeftJustify;
      break;
    case cpBottomRight:
      label->Top = below;
      label->Left = right_edge;
      label->Alignment = taRightJustify;
      break;
    case cpDetached:
      break;
  }
  // Put back last, so that the label is sized with its new Left and Alignment already in place.
  label->Caption = caption;
}

void Delay(uint32_t milliseconds) { os::WaitMillis(milliseconds); }

}  // namespace kx
