// Ucommon: what the dataset classes and the programs on them share besides
// the messages: the regional settings copied into the engine, date texts to
// date values, name helpers, placing a label beside a control, waiting, and
// the message and progress windows.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "platform/os/ui.h"

namespace kx {

enum TKxCaptionPosType : uint8_t { cpLeft, cpRight, cpTopLeft, cpTopRight, cpBottomLeft, cpBottomRight, cpDetached };
enum TKxTableLanguage : uint8_t { tlOem, tlAnsi };
enum TAlignment : uint8_t { taLeftJustify, taRightJustify, taCenter };

// Days since 30 December 1899, the fraction the time of day; 0 is no date.
using TDateTime = double;

// A text that cannot be read as a date or number.
class EConvertError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The unit's words, at most 20 characters each; UcommonInit fills them.
extern std::string yesWord, noWord, trueWord, falseWord;

// Fills the words, takes the regional settings from the locale environment
// and copies them into the engine.
void UcommonInit();

// The run time's regional formats (Regional) from the locale of dates in
// the environment.
void KxLoadRegionalSettings();
// Copies the regional formats into the engine: separators, CenturyOn, and
// the date format by the pattern's first letter.
void KxReadEnvSettings();

// A date text in the order of the regional short date pattern, parts
// separated by the date separator; a two-digit year gets its century from
// Epoch and a missing year is this year. EConvertError when not a date.
TDateTime StrToDate(const std::string& text);
// A date in the regional short date pattern, with the date separator.
std::string DateToStr(TDateTime value);
// A date as the table stores it, YYYYMMDD; empty outside years 1 to 9999.
std::string DateToStored(TDateTime value);
// A stored date (YYYYMMDD) as a date value; 0 for blanks or no date.
TDateTime StoredToDate(const std::string& stored);
// The engine's date text to a date: an empty date gives 0; a text the
// engine cannot read gives StrToDate of it when `fallback` is set (which
// may raise), else 0.
TDateTime KxStrToDatePrim(const std::string& text, bool fallback);
TDateTime KxStrToDate(const std::string& text);

std::string TrimALL(const std::string& s);
// Lower-cases and trims s, then cuts it before the first character that is
// not a digit, '_' or a letter a to z; false when it had to cut.
bool NormalizeName(std::string& s);
std::string NormalizedCopy(const std::string& s);

// The place of a control, and a label that shows a caption beside one. The
// toolkit sizes the label to its caption, growing from Left to the right
// when left-justified and to the left when right-justified.
struct TKxControlBounds {
  int Top = 0, Left = 0, Width = 0, Height = 0;
};
struct TKxLabel : TKxControlBounds {
  std::string Caption;
  TAlignment Alignment = taLeftJustify;
};
void AdjustLabelPos(TKxLabel* label, TKxCaptionPosType pos, const TKxControlBounds* control);

// Waits while the platform handles its messages, until the time is up or
// the application is ending.
void Delay(uint32_t milliseconds);

// A small stay-on-top window that shows one message; it only ever grows
// while it lives, and shows at once even inside a long operation.
class TKxMsg {
 public:
  TKxMsg();
  virtual ~TKxMsg() = default;
  TKxMsg(const TKxMsg&) = delete;
  TKxMsg& operator=(const TKxMsg&) = delete;

  // An empty text shows the message shown last.
  void Show(const std::string& text);
  void Hide();
  // A caption gives the window a dialog frame; an empty one, none.
  void SetCaption(const std::string& caption) { layout_.caption = caption; }
  const std::string& Caption() const { return layout_.caption; }
  const std::string& Text() const { return message_; }
  int Width() const { return layout_.width; }
  int Height() const { return layout_.height; }
  bool Visible() const { return layout_.visible; }

 private:
  std::unique_ptr<os::MessageWindow> window_;
  os::MessageWindowLayout layout_;
  std::string message_;
};

// A bar of 100 '|' that loses one per step and starts full again.
class TKxProgress100 : public TKxMsg {
 public:
  explicit TKxProgress100(const std::string& caption = "Progress");
  void DoProgress();
  const std::string& Bar() const { return bar_; }

 private:
  std::string bar_;
};

}  // namespace kx
