// The movie browser's form in a folder of its own: its first start makes
// the table, memo file and index; films go in through the navigator and
// the grid; the four buttons order the grid by the tags; a post waits for
// another program's lock; memos are edited in their own editor; and a
// second browser on the same folder keeps the first one's index.
#include "demo/movie_form.h"

#include <sys/stat.h>

#include <QHeaderView>
#include <QImage>
#include <QTest>
#include <filesystem>

#include "../components/kx_test_dataset.h"
#include "components/kxmsg.h"
#include "demo/memo_editor.h"
#include "demo_support.h"
#include "engine/datetime/timedate.h"
#include "engine/table/dbf4_locks.h"
#include "support/second_program.h"

namespace kx::test {
namespace {

using demo::NavButton;
using demo::TForm1;

// Runs the movie browser's form in a temporary current folder, where it makes and opens its own
// files. Films are typed into the grid and posted, and the tests compare the titles shown, the
// dataset's state and the stored records. Memo tests go through the editor that a double click
// opens, while lock tests let a shell process hold the record. One test starts this test program
// again as a second browser and steers it by text commands. The film's texts are borrowed
// pointers, so they must outlive the struct.
struct Film {
  const char* title;
  const char* year;
  const char* runtime;
  const char* stars;
  const char* premiere;  // YYYYMMDD
};

// The three films are chosen so that title, stars, running time and premiere each give a different
// order, none of them the order of entry. Two share the year 1985, so the premiere tag has to
// compare whole dates.
const Film kWitness{"Witness", "1985", "112", "Ford, McGillis", "19850208"};
const Film kAlien{"Alien", "1979", "117", "Weaver", "19790525"};
const Film kBrazil{"Brazil", "1985", "142", "Pryce", "19850220"};

// Types a value into a column of the grid's active row.
bool Type(TForm1& form, const std::string& field, const std::string& text) {
  // Writes to whichever row is active, so after an insert the text lands in the new row. The
  // result is setData's own: false when the value is refused.
  demo::GridModel& model = form.DBGrid1->Model();
  return model.setData(model.index(model.ActiveRow(), Column(model, field)), QString::fromStdString(text),
                       Qt::EditRole);
}

// A film inserted as a user does: Insert, the values typed into the new
// row, Post.
void AddFilm(TForm1& form, const Film& film) {
  // The insert makes the new row the active one, which the calls of Type below rely on.
  form.DBNavigator1->Button(NavButton::Insert).click();
  EXPECT_TRUE(Type(form, "TITLE", film.title));
  EXPECT_TRUE(Type(form, "YEAR", film.year));
  EXPECT_TRUE(Type(form, "RUNTIME", film.runtime));
  EXPECT_TRUE(Type(form, "STARS", film.stars));
  // The film holds the date as YYYYMMDD; DTOC turns it into the form in which a date is typed.
  EXPECT_TRUE(Type(form, "PREMIERE", DTOC(film.premiere)));
  // Success isn't reported here: a caller who needs to know looks at the dataset's state, which
  // returns to dsBrowse after a good post.
  form.DBNavigator1->Button(NavButton::Post).click();
}

std::vector<std::string> ShownTitles(TForm1& form) {
  demo::GridModel& model = form.DBGrid1->Model();
  std::vector<std::string> titles;
  // Covers the rows of the grid's window from top to bottom, so it is the whole table only while
  // the table fits.
  for (int row = 0; row < model.rowCount(); ++row) titles.push_back(Cell(model, row, Column(model, "TITLE")));
  return titles;
}

std::string Joined(const std::vector<std::string>& texts) {
  std::string joined;
  // The comma goes in front of each text but the first: Alien and Brazil give "Alien,Brazil".
  for (const std::string& text : texts) joined += (joined.empty() ? "" : ",") + text;
  return joined;
}

class MovieFormTest : public DemoTest {
 protected:
  std::unique_ptr<TForm1> Start() {
    // The form is given no path and works in the current folder, which in_dir_ has already
    // changed.
    auto form = std::make_unique<TForm1>();
    form->show();
    return form;
  }
  std::string Movie() const { return dir_.File("movie.DBF"); }
  // dir_ belongs to the base class, so it exists before this member uses it, and the old folder is
  // restored before dir_ is destroyed.
  ScopedCurrentDir in_dir_{dir_.path()};
};

TEST_F(MovieFormTest, TheFirstStartMakesTheTableItsMemoFileAndIndexAndShowsAnEmptyGrid) {
  auto form = Start();
  for (const char* file : {"movie.DBF", "movie.DBT", "movie.MDX"})
    EXPECT_TRUE(std::filesystem::exists(dir_.File(file))) << file;
  // SetUp sets the counter to 0, so the one window was made by this start.
  EXPECT_EQ(1, QtUi().windows) << "the index was built under a progress window";
  EXPECT_TRUE(form->KxDbf1.Active());
  EXPECT_EQ("KXDBF1", form->KxDbf1.Alias());
  EXPECT_EQ("TITLETAG", form->KxDbf1.CurrentTag());
  std::vector<std::string> tags;
  form->KxDbf1.IndexInfo(tags);
  // IndexInfo gives two entries for each tag, the second empty here. RUNTIME alone has T as its
  // first flag, which agrees with the "(descending)" on its button.
  EXPECT_EQ((std::vector<std::string>{"TITLETAG,F,F,title", "", "STARS,F,F,Stars", "", "RUNTIME,T,F,runtime", "",
                                      "PREMIERE,F,F,premiere", ""}),
            tags);

  demo::GridModel& model = form->DBGrid1->Model();
  EXPECT_EQ(0, model.rowCount());
  ASSERT_EQ(8, model.columnCount());
  EXPECT_EQ(7, Column(model, "PREMIERE"));
  EXPECT_EQ("Order by RUNTIME (descending)", form->Button3->text().toStdString());
  // The sizes are the form's fixed layout in pixels; the screenshot test below picks its bands
  // from the same numbers.
  EXPECT_EQ(QSize(462, 309), form->size());
  EXPECT_EQ(QRect(8, 136, 433, 129), form->DBGrid1->geometry());
  EXPECT_FALSE(form->DBNavigator1->Button(NavButton::Delete).isEnabled());
  EXPECT_TRUE(form->DBNavigator1->Button(NavButton::Insert).isEnabled());
  EXPECT_EQ(0, answers_.boxes) << answers_.text.toStdString();
}

TEST_F(MovieFormTest, FilmsInsertedInTheGridAreOrderedByEachButtonAsTheirTagOrdersThem) {
  {
    // The block ends the first browser before the second start, which can then build the index
    // anew.
    auto form = Start();
    for (const Film& film : {kWitness, kAlien, kBrazil}) AddFilm(*form, film);
    EXPECT_EQ(3, form->KxDbf1.s_RecCount());
    EXPECT_EQ(0, answers_.boxes) << answers_.text.toStdString();
  }
  // 25 characters are the deletion flag, 20 of TITLE and 4 of YEAR.
  EXPECT_EQ(" Witness             1985", StoredRecord(Movie(), 1).substr(0, 25));

  // Started again: the index is built anew, and the films are there.
  QtUi().windows = 0;
  auto form = Start();
  EXPECT_EQ(1, QtUi().windows);
  // The title order comes last because the form starts in it: clicked first, a button that did
  // nothing would pass. Neighbouring orders differ for the same reason.
  const struct {
    QPushButton* button;
    std::vector<std::string> titles;
  } orders[] = {
      {form->Button3, {"Brazil", "Alien", "Witness"}},  // the longest film first
      {form->Button4, {"Alien", "Witness", "Brazil"}},  // 1979, February 8 and 20 of 1985
      {form->Button2, {"Witness", "Brazil", "Alien"}},  // Ford, Pryce, Weaver
      {form->Button1, {"Alien", "Brazil", "Witness"}},
  };
  EXPECT_EQ(orders[3].titles, ShownTitles(*form)) << "TITLETAG first";
  for (const auto& order : orders) {
    QTest::mouseClick(order.button, Qt::LeftButton);
    EXPECT_EQ(order.titles, ShownTitles(*form)) << order.button->text().toStdString();
  }
}

TEST_F(MovieFormTest, AnOrderClickWhileEditingCancelsTheEdit) {
  auto form = Start();
  AddFilm(*form, kAlien);
  // The record as posted, to show that the cancelled edit never reached the file.
  const std::string stored = StoredRecord(Movie(), 1);
  EXPECT_TRUE(Type(*form, "TITLE", "Aliens"));
  EXPECT_EQ(dataset::dsEdit, form->KxDbf1.State());
  form->Button3->click();
  EXPECT_EQ(dataset::dsBrowse, form->KxDbf1.State());
  EXPECT_EQ(stored, StoredRecord(Movie(), 1));
  EXPECT_EQ(std::vector<std::string>{"Alien"}, ShownTitles(*form));
}

TEST_F(MovieFormTest, APostWhileKxShellHoldsTheRecordShowsTheWarningAndKeepsTheEdit) {
  auto form = Start();
  AddFilm(*form, kAlien);
  KxShell shell(dir_.path().string());
  // The shell opens the same table shared, and its lock on record 1 makes the post below fail.
  ASSERT_EQ("OK", shell.Ask("use movie"));
  ASSERT_EQ("1", shell.Ask("go 1"));
  ASSERT_EQ(".T.", shell.Ask("rlock"));
  Set_Retry_To(1, 0);
  EXPECT_TRUE(Type(*form, "TITLE", "Aliens"));
  form->DBNavigator1->Button(NavButton::Post).click();
  EXPECT_EQ(1, answers_.boxes);
  EXPECT_EQ("Lock failed [Post]", answers_.text.toStdString());
  EXPECT_EQ(dataset::dsEdit, form->KxDbf1.State());
  // The grid still shows the typed title while the file, checked next, has the old one.
  EXPECT_EQ("Aliens", Cell(form->DBGrid1->Model(), 0, 0));
  EXPECT_EQ(" Alien ", StoredRecord(Movie(), 1).substr(0, 7));

  ASSERT_EQ(".T.", shell.Ask("unlock"));
  // The second click posts the text kept from the failed attempt; nothing is typed again.
  form->DBNavigator1->Button(NavButton::Post).click();
  EXPECT_EQ(dataset::dsBrowse, form->KxDbf1.State());
  EXPECT_EQ(" Aliens ", StoredRecord(Movie(), 1).substr(0, 8));
  EXPECT_EQ(0, shell.Quit());
}

class MemoEditorTest : public MovieFormTest {
 protected:
  // Double-clicks the plot of the grid's row, as a user opens its editor.
  demo::MemoEditor* OpenEditor(TForm1& form, int row) {
    demo::GridView& grid = *form.DBGrid1;
    const QModelIndex plot = grid.Model().index(row, Column(grid.Model(), "PLOT"));
    // The plot's column can lie outside the visible part of the narrow grid, and a click outside
    // the viewport would miss the cell.
    grid.scrollTo(plot);
    const QRect cell = grid.visualRect(plot);
    QTest::mouseDClick(grid.viewport(), Qt::LeftButton, {}, cell.center());
    return OpenedEditor(form);
  }
  // The editor that is open; a closed one is gone once the events it left are handled.
  static demo::MemoEditor* OpenedEditor(TForm1& form) {
    // A widget closed with deleteLater lives on until its event is handled, and no event loop runs
    // here. Without this call findChild could still return the closed editor.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return form.findChild<demo::MemoEditor*>();
  }
  std::string Plot(TForm1& form) {
    dataset::TStringList lines;
    // Reads the memo of the dataset's current record, so the dataset must be on the wanted film.
    form.KxDbf1.GetMField("plot", lines);
    std::string text;
    // Lines are joined with a bar, which makes the line break visible in the comparison: "a" and
    // "b" give "a|b".
    for (int i = 0; i < lines.Count(); ++i) text += (i > 0 ? "|" : "") + lines[i];
    return text;
  }
};

TEST_F(MemoEditorTest, TheEditorSavesThePlotAndTheGridShowsItsFirstLine) {
  auto form = Start();
  for (const Film& film : {kAlien, kBrazil}) AddFilm(*form, film);
  // In title order row 0 is Alien and row 1 is Brazil.
  demo::MemoEditor* editor = OpenEditor(*form, 1);
  ASSERT_NE(nullptr, editor);
  EXPECT_EQ("", editor->Text().toPlainText().toStdString());
  // The escape ends at g because that is no hex digit; a letter from a to f there would be read as
  // part of it.
  editor->Text().setPlainText(QString::fromUtf8("Dreams of fl\xc3\xa9ght.\nA duct repairman."));
  editor->accept();
  EXPECT_EQ(nullptr, OpenedEditor(*form)) << "closed once saved";
  // The film was only being browsed, so saving the memo also posts it and leaves no edit open.
  EXPECT_EQ(dataset::dsBrowse, form->KxDbf1.State());
  demo::GridModel& model = form->DBGrid1->Model();
  const int plot = Column(model, "PLOT");
  EXPECT_EQ("Dreams of fl\xc3\xa9ght.", Cell(model, 1, plot));
  EXPECT_EQ("", Cell(model, 0, plot));
  EXPECT_EQ("Brazil", Cell(model, model.ActiveRow(), 0));
  // The accented letter is the two bytes C3 A9 in the grid's UTF-8 and the single byte E9 in the
  // engine's text.
  EXPECT_EQ("Dreams of fl\xe9ght.|A duct repairman.", Plot(*form));

  // Again, and cancelled: the editor showed the text, which stays.
  editor = OpenEditor(*form, 1);
  ASSERT_NE(nullptr, editor);
  EXPECT_EQ("Dreams of fl\xc3\xa9ght.\nA duct repairman.", editor->Text().toPlainText().toStdString());
  editor->Text().setPlainText("Something else");
  // The plot read back afterwards must still be the one saved before.
  editor->reject();
  EXPECT_EQ("Dreams of fl\xe9ght.|A duct repairman.", Plot(*form));
  EXPECT_EQ(0, answers_.boxes) << answers_.text.toStdString();
}

TEST_F(MemoEditorTest, ANewFilmsPlotIsPostedWithTheFilm) {
  auto form = Start();
  form->DBNavigator1->Button(NavButton::Insert).click();
  EXPECT_TRUE(Type(*form, "TITLE", "Alien"));
  // The table is empty, so the inserted film is row 0.
  demo::MemoEditor* editor = OpenEditor(*form, 0);
  ASSERT_NE(nullptr, editor);
  editor->Text().setPlainText("In space");
  editor->accept();
  EXPECT_EQ(nullptr, OpenedEditor(*form));
  EXPECT_EQ(dataset::dsInsert, form->KxDbf1.State()) << "the film is posted as a whole";
  // The new record isn't counted until its post; accepting the editor only adds the text to the
  // pending insert.
  EXPECT_EQ(0, form->KxDbf1.s_RecCount());
  form->DBNavigator1->Button(NavButton::Post).click();
  EXPECT_EQ(1, form->KxDbf1.s_RecCount());
  EXPECT_EQ("In space", Plot(*form));
  EXPECT_EQ("In space", Cell(form->DBGrid1->Model(), 0, Column(form->DBGrid1->Model(), "PLOT")));
}

TEST_F(MemoEditorTest, WhileAnotherProgramHoldsTheRecordTheEditorStaysOpenAndTheMemoFileIsLeftAlone) {
  auto form = Start();
  AddFilm(*form, kAlien);
  demo::MemoEditor* editor = OpenEditor(*form, 0);
  ASSERT_NE(nullptr, editor);
  editor->Text().setPlainText("A first plot");
  editor->accept();
  // Read after the first plot is saved, so that a later difference could come only from the second
  // attempt.
  const std::string memo_file = ReadFileBytes(dir_.File("movie.DBT"));

  KxShell shell(dir_.path().string());
  ASSERT_EQ("OK", shell.Ask("use movie"));
  ASSERT_EQ("1", shell.Ask("go 1"));
  ASSERT_EQ(".T.", shell.Ask("rlock"));
  Set_Retry_To(1, 0);
  editor = OpenEditor(*form, 0);
  ASSERT_NE(nullptr, editor);
  editor->Text().setPlainText("A second plot");
  editor->accept();
  EXPECT_EQ("Lock failed [Post]", answers_.text.toStdString());
  // It must be the very same editor, still holding the unsaved text, and not a new one.
  EXPECT_EQ(editor, OpenedEditor(*form)) << "the text is still there to save";
  // A save that fails on the lock must not write to the memo file either, or text would be left
  // there that no record points to.
  EXPECT_EQ(memo_file, ReadFileBytes(dir_.File("movie.DBT")));

  ASSERT_EQ(".T.", shell.Ask("unlock"));
  // The same editor is accepted again and saves the text it kept.
  editor->accept();
  EXPECT_EQ(nullptr, OpenedEditor(*form));
  EXPECT_EQ("A second plot", Plot(*form));
  EXPECT_EQ(0, shell.Quit());
}

// A second movie browser, offscreen, in the folder it is started in. It
// answers "builds" (the index builds it showed), "titles" (the grid's
// rows), "add TITLE RUNTIME" and "refresh".
int SecondBrowser(const std::vector<std::string>&) {
  // The child runs without the fixture, so it does the needed part of SetUp itself. It installs no
  // answer hook.
  App();
  ResetEngine();
  KxComponentsStartup();
  os::SetUiService(&QtUi());
  int status = 0;
  {
    // The block destroys the form before the UI service is removed and the application deleted;
    // widgets must not outlive their QApplication.
    auto form = std::make_unique<TForm1>();
    form->show();
    ServeCommands([&](const std::string& command) -> std::string {
      if (command == "builds") return std::to_string(QtUi().windows);
      if (command == "titles") return Joined(ShownTitles(*form));
      if (command == "refresh") {
        form->DBNavigator1->Button(NavButton::Refresh).click();
        return "OK";
      }
      if (command.starts_with("add ")) {
        // The last space separates the running time, so a title may contain spaces. In "add Amelie
        // 122" it is at position 10, which gives 6 characters from position 4, "Amelie", and then
        // "122".
        const size_t space = command.rfind(' ');
        const std::string title = command.substr(4, space - 4), runtime = command.substr(space + 1);
        // Film keeps only pointers, so title and runtime are named strings that live until the
        // call returns.
        AddFilm(*form, {title.c_str(), "2001", runtime.c_str(), "", "20010425"});
        // Any state but dsBrowse means that the film was not posted.
        return form->KxDbf1.State() == dataset::dsBrowse ? "OK" : "ERR";
      }
      return "?";
    });
  }
  os::SetUiService(nullptr);
  CloseApp();
  return status;
}
// The name is the one the test passes to ChildArgv to start this function in a process of its own.
KX_TEST_CHILD("second-movie-browser", SecondBrowser);

ino_t Inode(const std::string& path) {
  // Gives 0 when the file cannot be examined. An index deleted and made again would normally show
  // another number, while one kept in place has the same.
  struct stat facts {};
  return ::stat(path.c_str(), &facts) == 0 ? facts.st_ino : 0;
}

TEST_F(MovieFormTest, ASecondBrowserKeepsTheIndexTheFirstHoldsAndEachSeesTheOthersPostsAfterRefresh) {
  auto form = Start();
  AddFilm(*form, kBrazil);
  const std::string mdx = dir_.File("movie.MDX");
  const ino_t index_file = Inode(mdx);

  ChildProcess second(ChildArgv("second-movie-browser", {}), dir_.path().string());
  // This first answer also shows that the second form is open, since commands are served only
  // after it is shown.
  EXPECT_EQ("0", second.Ask("builds", 30000)) << "no index build while the first browser holds it";
  EXPECT_EQ(index_file, Inode(mdx));
  EXPECT_EQ("Brazil", second.Ask("titles"));

  AddFilm(*form, kAlien);
  // The second grid shows the rows it has already fetched, and another program's post doesn't
  // change them by itself.
  EXPECT_EQ("Brazil", second.Ask("titles")) << "not before a refresh";
  EXPECT_EQ("OK", second.Ask("refresh"));
  EXPECT_EQ("Alien,Brazil", second.Ask("titles"));

  EXPECT_EQ("OK", second.Ask("add Amelie 122"));
  EXPECT_EQ("Alien,Amelie,Brazil", second.Ask("titles"));
  form->DBNavigator1->Button(NavButton::Refresh).click();
  EXPECT_EQ("Alien,Amelie,Brazil", Joined(ShownTitles(*form)));
  form->Button3->click();
  // Longest film first: Brazil with 142 minutes, Amelie with 122, Alien with 117.
  EXPECT_EQ("Brazil,Amelie,Alien", Joined(ShownTitles(*form)));
  second.Send("quit");
  EXPECT_EQ(0, second.Wait());
  EXPECT_EQ(0, answers_.boxes) << answers_.text.toStdString();
}

// Under Xvfb, the real program's window with a few films: its size, drawn,
// and the grid's titles and first row written in it.
TEST_F(MovieFormTest, UnderXvfbTheRealWindowShowsTheFilms) {
  if (system("command -v xvfb-run >/dev/null 2>&1") != 0) GTEST_SKIP() << "xvfb-run is not installed";
  {
    // The form is closed again before the real program starts in the same folder and finds the
    // films there.
    auto form = Start();
    for (const Film& film : {kWitness, kAlien, kBrazil}) AddFilm(*form, film);
  }
  // A path in this variable keeps the picture; otherwise it goes into the test's folder.
  const char* wanted = std::getenv("KX_MOVIE_SCREENSHOT");
  const std::string picture = wanted != nullptr ? wanted : dir_.File("movie.png");
  ScopedEnv real_display({{"QT_QPA_PLATFORM", nullptr}});
  // The script's $0 is the program and $1 the picture. No table is named, so the child's current
  // folder decides which one is shown.
  const RunResult result =
      test::Run({"/bin/sh", "-c", "exec xvfb-run -a \"$0\" --screenshot \"$1\"", KX_MOVIE_BROWSER_PATH, picture},
                dir_.path().string());
  ASSERT_EQ(0, result.status) << result.err;
  const QImage image(QString::fromStdString(picture));
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(QSize(462, 309), image.size());
  // Dark pixels, as text leaves them, in bands of the grid (left 8, top 136).
  auto text_pixels = [&](int top, int bottom) {
    // Counts pixels with a grey value below 110 between x 10 and 439, inside the grid's left and
    // right edges.
    int dark = 0;
    for (int y = top; y < bottom; ++y)
      for (int x = 10; x < 440; ++x) dark += qGray(image.pixel(x, y)) < 110 ? 1 : 0;
    return dark;
  };
  // A corner pixel that no control covers serves as the reference, so no particular colour is
  // assumed.
  const QColor face = image.pixelColor(2, 2);
  EXPECT_GT(text_pixels(138, 152), 40) << "the grid's titles";
  // The first row is the current one, light text on the selection's colour.
  EXPECT_GT(text_pixels(174, 209), 80) << "the second and third films";
  // The band is still inside the grid, which ends at 136 + 129 = 265, so it shows that no fourth
  // row was drawn.
  EXPECT_EQ(0, text_pixels(214, 245)) << "nothing below the third";
  EXPECT_GT(text_pixels(10, 32), 40) << "the first button's caption";
  EXPECT_EQ(face, image.pixelColor(120, 60)) << "the form's face beside the buttons";
}

TEST_F(MovieFormTest, AnOpenThatFailsLeavesTheFormByItsException) {
  // The file exists, so the form tries to open it instead of making a table, and the failure has
  // to leave the constructor as an exception.
  WriteFileBytes(Movie(), "not a table");
  EXPECT_THROW(TForm1 form, std::exception);
}

}  // namespace
}  // namespace kx::test
