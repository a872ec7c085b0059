/*
 * Builds a row of buttons that drive a dataset through a data link. A click goes to Click, which
 * calls the matching dataset method, while the link's notifications go to UpdateButtons, which
 * sets each button's enabled state afresh from the dataset. The NavButton value is the shared
 * index into the looks, the hint texts and the button array, so all of them must keep the same
 * order.
 */
#include "demo/navigator.h"

#include <QHBoxLayout>

#include "components/kxmsg.h"
#include "demo/engine_text.h"
#include "demo/exception_display.h"
#include "platform/dataset/dataset.h"
#include "platform/os/ui.h"

namespace kx::demo {
namespace {

struct ButtonLook {
  const char* name;
  const char* caption;  // UTF-8
};

// Glyphs, as narrow as the navigator's buttons are; the hints are the
// system's own texts, in the buttons' order.
constexpr std::array<ButtonLook, kNavButtonCount> kLooks{{
    {"First", "|\u25C0"},
    {"Prior", "\u25C0"},
    {"Next", "\u25B6"},
    {"Last", "\u25B6|"},
    {"Insert", "+"},
    {"Delete", "\u2212"},
    {"Edit", "\u270E"},
    {"Post", "\u2714"},
    {"Cancel", "\u2716"},
    {"Refresh", "\u27F3"},
}};
// Hint numbers run on from the first in button order: Delete, at index 5, takes its hint from
// 57869.
constexpr int kFirstHint = 57864, kDeleteQuestion = 57863;

constexpr uint16_t kIconQuestion = 0x20;

}  // namespace

void NavigatorLink::ActiveChanged() { navigator_.UpdateButtons(); }
void NavigatorLink::DataSetChanged() { navigator_.UpdateButtons(); }
void NavigatorLink::EditingChanged() { navigator_.UpdateButtons(); }

Navigator::Navigator(dataset::TDataSource* source, QWidget* parent) : QWidget(parent), link_(*this) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(2);
  for (int i = 0; i < kNavButtonCount; ++i) {
    auto* button = new QPushButton(QString::fromUtf8(kLooks[static_cast<size_t>(i)].caption), this);
    button->setObjectName(kLooks[static_cast<size_t>(i)].name);
    button->setToolTip(FromEngine(kxLoadStr(kFirstHint + i)));
    // Without focus on click, the keyboard stays with the control that had it, such as a grid.
    button->setFocusPolicy(Qt::NoFocus);
    connect(button, &QPushButton::clicked, this, [this, i] { Click(static_cast<NavButton>(i)); });
    row->addWidget(button);
    buttons_[static_cast<size_t>(i)] = button;
  }
  // This must follow the loop: it ends in UpdateButtons, which dereferences every entry of the
  // button array.
  SetDataSource(source);
}

void Navigator::SetDataSource(dataset::TDataSource* source) {
  link_.SetDataSource(source);
  UpdateButtons();
}

// A missing or closed dataset makes active false, and the short-circuit tests then never touch the
// null pointer, so all buttons go off. In a modifiable dataset with records, Edit is on and Post
// and Cancel are off while browsing; editing reverses the three.
void Navigator::UpdateButtons() {
  dataset::TDataSet* dataset = link_.DataSet();
  const bool active = link_.Active() && dataset != nullptr;
  const bool editing = active && link_.Editing();
  const bool can_modify = active && !link_.ReadOnly() && dataset->CanModify();
  const bool up = active && !dataset->BOF();
  const bool down = active && !dataset->Eof();
  Button(NavButton::First).setEnabled(up);
  Button(NavButton::Prior).setEnabled(up);
  Button(NavButton::Next).setEnabled(down);
  Button(NavButton::Last).setEnabled(down);
  Button(NavButton::Insert).setEnabled(can_modify);
  Button(NavButton::Delete).setEnabled(can_modify && !dataset->IsEmpty());
  Button(NavButton::Edit).setEnabled(can_modify && !editing && !dataset->IsEmpty());
  Button(NavButton::Post).setEnabled(can_modify && editing);
  Button(NavButton::Cancel).setEnabled(can_modify && editing);
  Button(NavButton::Refresh).setEnabled(active);
}

// The switch runs inside Guarded, so a dataset call that throws shows its error and control still
// reaches the button update at the end.
void Navigator::Click(NavButton which) {
  dataset::TDataSet* dataset = link_.DataSet();
  if (dataset == nullptr || !link_.Active()) return;
  Guarded([&] {
    switch (which) {
      case NavButton::First:
        dataset->First();
        break;
      case NavButton::Prior:
        dataset->Prior();
        break;
      case NavButton::Next:
        dataset->Next();
        break;
      case NavButton::Last:
        dataset->Last();
        break;
      case NavButton::Insert:
        dataset->Insert();
        break;
      case NavButton::Delete:
        // With confirmation off, the first test succeeds and no box appears; otherwise any answer
        // but OK leaves the record in place.
        if (!confirm_delete_ || os::Ui().MessageBox(kxLoadStr(kDeleteQuestion), "Confirm",
                                                    os::kBoxOkCancel | kIconQuestion) == os::kAnswerOk)
          dataset->Delete();
        break;
      case NavButton::Edit:
        dataset->Edit();
        break;
      case NavButton::Post:
        dataset->Post();
        break;
      case NavButton::Cancel:
        dataset->Cancel();
        break;
      case NavButton::Refresh:
        dataset->Refresh();
        break;
    }
  });
  // Runs after a failed or declined action too, so the buttons match whatever state the dataset
  // was left in.
  UpdateButtons();
}

}  // namespace kx::demo
