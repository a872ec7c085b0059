#include "demo/movie_form.h"

#include <QFontDatabase>
#include <QHeaderView>

#include "demo/exception_display.h"

namespace kx::demo {

TForm1* Form1 = nullptr;

namespace {

// The stored sizes are the window's outer ones; Qt's are of its inside,
// without the frame (4 pixels a side) and the caption (19).
constexpr int kFrameWidth = 4, kCaptionHeight = 19;

// "MS Sans Serif", height -11: the system's sans font, 11 pixels high.
QFont FormFont() {
  QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  font.setPixelSize(11);
  font.setBold(false);
  font.setItalic(false);
  return font;
}

}  // namespace

TForm1::TForm1(QWidget* parent)
    : QWidget(parent),
      grid_model_(std::make_unique<GridModel>()),
      DBGrid1(std::make_unique<GridView>(*grid_model_, this)),
      DBNavigator1(std::make_unique<Navigator>(nullptr, this)),
      Button1(new QPushButton(this)),
      Button2(new QPushButton(this)),
      Button3(new QPushButton(this)),
      Button4(new QPushButton(this)) {
  ReadStoredDefinition();
}

TForm1::~TForm1() = default;

// Property by property, in the order the form stores them. The components
// are loading meanwhile, so the table's Active takes effect only once all
// is read, when its data source and field lists are in place.
void TForm1::ReadStoredDefinition() {
  dataset::LoadingScope loading({&KxDbf1, &DataSource1});
  // Form1 (OldCreateOrder, PixelsPerInch and TextHeight ask nothing here)
  setObjectName("Form1");
  move(192, 107);
  resize(470 - 2 * kFrameWidth, 336 - 2 * kFrameWidth - kCaptionHeight);
  setWindowTitle("Form1");
  setBackgroundRole(QPalette::Button);
  setAutoFillBackground(true);
  setFont(FormFont());

  DBGrid1->setObjectName("DBGrid1");
  DBGrid1->setGeometry(8, 136, 433, 129);
  grid_model_->SetDataSource(&DataSource1);
  DBGrid1->horizontalHeader()->setFont(font());

  DBNavigator1->setObjectName("DBNavigator1");
  DBNavigator1->setGeometry(8, 272, 430, 25);
  DBNavigator1->SetDataSource(&DataSource1);

  const struct {
    QPushButton* button;
    int top;
    const char* name;
    const char* caption;
    void (TForm1::*click)(QObject*);
  } buttons[] = {
      {Button1, 8, "Button1", "Order by TITLE", &TForm1::Button1Click},
      {Button2, 40, "Button2", "Order by STARS", &TForm1::Button2Click},
      {Button3, 72, "Button3", "Order by RUNTIME (descending)", &TForm1::Button3Click},
      {Button4, 104, "Button4", "Order by PREMIERE", &TForm1::Button4Click},
  };
  for (const auto& b : buttons) {
    b.button->setObjectName(b.name);
    b.button->setGeometry(248, b.top, 193, 25);
    b.button->setText(b.caption);
    connect(b.button, &QPushButton::clicked, this,
            [this, click = b.click, sender = b.button] { Guarded([&] { (this->*click)(sender); }); });
  }
  // TabOrder 0 to 5.
  setTabOrder(DBGrid1.get(), DBNavigator1.get());
  setTabOrder(DBNavigator1.get(), Button1);
  setTabOrder(Button1, Button2);
  setTabOrder(Button2, Button3);
  setTabOrder(Button3, Button4);

  KxDbf1.SetName("KxDbf1");
  KxDbf1.SetActive(true);
  for (const char* line : {"title, C, 20, 0", "year, N, 4, 0", "color, L, 1, 0", "runtime, N, 3, 0", "stars, C, 50, 0",
                           "director, C, 20, 0", "plot, M, 10, 0", "premiere, D, 8, 0"})
    KxDbf1.DbfFields().Add(line);
  KxDbf1.SetDbfFileName("movie.DBF");
  KxDbf1.SetHideDeletedRecs(false);
  KxDbf1.SetTableLanguage(tlOem);
  KxDbf1.SetReadOnly(false);
  KxDbf1.SetCreateIndex(ciAlways);
  KxDbf1.SetExclusive(false);
  for (const char* line :
       {"TITLETAG,F,F,title", "", "STARS,F,F,Stars", "", "RUNTIME,T,F,runtime", "", "PREMIERE,F,F,premiere", ""})
    KxDbf1.IndexList().Add(line);

  DataSource1.SetName("DataSource1");
  DataSource1.SetDataSet(&KxDbf1);
  loading.Finish();
}

void TForm1::Button1Click(QObject*) { KxDbf1.SetOrderToTag("TITLETAG"); }
void TForm1::Button2Click(QObject*) { KxDbf1.SetOrderToTag("STARS"); }
void TForm1::Button3Click(QObject*) { KxDbf1.SetOrderToTag("RUNTIME"); }
void TForm1::Button4Click(QObject*) { KxDbf1.SetOrderToTag("PREMIERE"); }

}  // namespace kx::demo
