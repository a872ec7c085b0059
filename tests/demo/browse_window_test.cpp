// The browser's window over real tables: the grid shows the dataset's
// buffer window and moves the dataset, edits post to the file, the
// navigator follows the dataset's state, and the order buttons are the
// production index's tags.
#include "demo/browse_window.h"

#include <QHeaderView>
#include <QTest>
#include <cstdio>
#include <fstream>
#include <map>

#include "../components/kx_test_dataset.h"
#include "demo_support.h"
#include "engine/table/dbf4_locks.h"

namespace kx::test {
namespace {

using demo::BrowseWindow;
using demo::NavButton;

// Runs the browser window over small tables written into the test's own folder and compares what
// the grid shows, where the dataset stands and what the file holds. Tests act through keys, mouse
// clicks, button clicks or the model's setData, then read the stored record back to tell a pending
// edit from a posted one. Generated tables name record n by its number, 7 giving R07, so a cell's
// text tells which record it came from. Message boxes are answered by the fixture's hook, and
// their count and last text show whether the engine complained.
std::string Name(int n) {
  char text[8];
  std::snprintf(text, sizeof text, "R%02d", n);
  return text;
}

class BrowseTest : public DemoTest {
 protected:
  // A table of `count` records named R01, R02, ... with their number.
  std::string Numbered(int count) {
    std::vector<std::vector<std::string>> rows;
    // Numbers start at 1 as record numbers do, so NUM and the digits of NAME both equal the
    // record's number; the row check below depends on that.
    for (int n = 1; n <= count; ++n) rows.push_back({Name(n), std::to_string(n)});
    const std::string path = dir_.File("numbered.dbf");
    MakeTable(path, {{"NAME", 'C', 10, 0}, {"NUM", 'N', 4, 0}}, rows);
    return path;
  }
  std::unique_ptr<BrowseWindow> Open(const std::string& path) {
    // The caller owns the window. As a local of the test body it is destroyed before TearDown
    // takes the UI service away.
    auto window = std::make_unique<BrowseWindow>(path);
    window->show();
    return window;
  }
  static std::string Cell(BrowseWindow& window, int row, int column) { return test::Cell(window.Model(), row, column); }
  static int Column(BrowseWindow& window, const std::string& name) { return test::Column(window.Model(), name); }
  // The grid's current row shows the record the engine is on.
  static void ExpectEngineOnActiveRow(BrowseWindow& window) {
    // The model's active row and the view's current index are kept separately, so both are
    // compared before the cell is read.
    const int row = window.Model().ActiveRow();
    EXPECT_EQ(row, window.Grid().currentIndex().row());
    // Holds only for tables from Numbered, whose first column can be worked out from the record
    // number.
    EXPECT_EQ(Name(window.DataSet().s_RecNo()), Cell(window, row, 0));
  }
};

TEST_F(BrowseTest, TheGridShowsTheBufferWindowAndMovesTheDataset) {
  auto window = Open(Numbered(40));
  const int rows = window->Model().rowCount();
  // The limits give the test something to do: a second row to click on later, and fewer rows than
  // records so that the window has to scroll.
  ASSERT_GT(rows, 2);
  ASSERT_LT(rows, 40);
  EXPECT_EQ(window->Model().Link().BufferCount(), rows);
  EXPECT_EQ(rows, window->Grid().verticalHeader()->count());
  EXPECT_EQ("R01", Cell(*window, 0, 0));
  EXPECT_EQ("NAME", window->Model().headerData(0, Qt::Horizontal, Qt::DisplayRole).toString().toStdString());

  // Past the window's last row the window scrolls; the row count stays.
  for (int step = 1; step <= rows + 2; ++step) {
    // The cursor starts on record 1, so after step presses it is on record 1 + step. The last two
    // presses and the one before them go past the bottom row.
    QTest::keyClick(&window->Grid(), Qt::Key_Down);
    EXPECT_EQ(1 + step, window->DataSet().s_RecNo());
    ExpectEngineOnActiveRow(*window);
  }
  // After rows + 2 presses the engine is on record rows + 3, shown in the bottom row, so the top
  // row shows record 4. With 10 rows that is record 13 at the bottom and records 4 to 13 in the
  // window.
  EXPECT_EQ(Name(4), Cell(*window, 0, 0));
  EXPECT_EQ(rows, window->Model().rowCount());

  QTest::keyClick(&window->Grid(), Qt::Key_End, Qt::ControlModifier);
  EXPECT_EQ(40, window->DataSet().s_RecNo());
  ExpectEngineOnActiveRow(*window);
  // How far a page goes depends on the grid's height, so only the agreement of grid and engine is
  // checked, not a record number.
  QTest::keyClick(&window->Grid(), Qt::Key_PageUp);
  ExpectEngineOnActiveRow(*window);

  // visualRect answers in the viewport's coordinates, which is why the click is sent to the
  // viewport and not to the grid itself.
  const QRect second = window->Grid().visualRect(window->Model().index(1, 0));
  QTest::mouseClick(window->Grid().viewport(), Qt::LeftButton, {}, second.center());
  EXPECT_EQ(1, window->Model().ActiveRow());
  ExpectEngineOnActiveRow(*window);
}

TEST_F(BrowseTest, AnEditInTheGridPostsThroughTheDataset) {
  const std::string path = Numbered(5);
  auto window = Open(path);
  // Row 2 is record 3. Nothing has moved there or begun an edit beforehand: setData has to do
  // both, as the next two checks show.
  EXPECT_TRUE(window->Model().setData(window->Model().index(2, 0), "Changed", Qt::EditRole));
  EXPECT_EQ(3, window->DataSet().s_RecNo());
  EXPECT_EQ(dataset::dsEdit, window->DataSet().State());
  // The typed text is still only in the buffer; the file keeps the old name until the post.
  EXPECT_EQ(" R03", StoredRecord(path, 3).substr(0, 4));
  window->Nav().Button(NavButton::Post).click();
  // A stored record is the deletion flag, then the fields at full width: a blank, NAME padded on
  // the right to 10, NUM padded on the left to 4.
  EXPECT_EQ(" Changed      3", StoredRecord(path, 3));

  // Moving to another row posts the edit too.
  EXPECT_TRUE(window->Model().setData(window->Model().index(0, 1), "77", Qt::EditRole));
  // The key leaves row 0 with its edit pending, and no Post button is clicked.
  QTest::keyClick(&window->Grid(), Qt::Key_Down);
  EXPECT_EQ(" R01         77", StoredRecord(path, 1));
  EXPECT_EQ(0, answers_.boxes);
}

TEST_F(BrowseTest, TextTheTablesPageCannotHoldIsRefusedInABox) {
  const std::string path = Numbered(2);
  auto window = Open(path);
  // A letter of no page the engine knows is named by its code point.
  EXPECT_FALSE(window->Model().setData(window->Model().index(0, 0), QString::fromUtf8("\xe4\xb8\xad"), Qt::EditRole));
  EXPECT_EQ(1, answers_.boxes);
  // The three UTF-8 bytes E4 B8 AD give 4, 38 and 2D as their payload bits, which join to 4E2D.
  EXPECT_EQ("Character U+4E2D cannot be stored in code page 437", answers_.text.toStdString());
  window->Nav().Button(NavButton::Cancel).click();
  EXPECT_EQ(" R01          1", StoredRecord(path, 1));
}

TEST_F(BrowseTest, TheNavigatorsButtonsFollowTheDatasetsState) {
  auto window = Open(Numbered(3));
  demo::Navigator& nav = window->Nav();
  // The enabled buttons, in the navigator's order: F P N L + - E Post Cancel Refresh.
  auto enabled = [&] {
    // One character for each button, at the position of its enum value, so 0011111001 means that
    // First, Prior, Post and Cancel are disabled.
    std::string states;
    for (int i = 0; i < demo::kNavButtonCount; ++i)
      states += nav.Button(static_cast<NavButton>(i)).isEnabled() ? '1' : '0';
    return states;
  };
  // The states are those expected after act has run, and what names the step in a failure message.
  struct Step {
    const char* what;
    std::function<void()> act;
    const char* states;
  };
  // The steps build on each other: each starts from the record and state the one before it left,
  // so they cannot be reordered or dropped singly.
  const Step steps[] = {
      {"opened on the first record", [] {}, "0011111001"},
      {"next", [&] { nav.Button(NavButton::Next).click(); }, "1111111001"},
      {"last", [&] { nav.Button(NavButton::Last).click(); }, "1100111001"},
      {"edit", [&] { nav.Button(NavButton::Edit).click(); }, "1100110111"},
      // Cancel and insert fetch the window again, which leaves the end.
      {"cancel", [&] { nav.Button(NavButton::Cancel).click(); }, "1111111001"},
      {"insert", [&] { nav.Button(NavButton::Insert).click(); }, "1111110111"},
      {"post", [&] { nav.Button(NavButton::Post).click(); }, "1111111001"},
      {"first", [&] { nav.Button(NavButton::First).click(); }, "0011111001"},
  };
  for (const Step& step : steps) {
    step.act();
    EXPECT_EQ(step.states, enabled()) << step.what;
  }
  // Three records and the posted insert; the cancelled edit added none.
  EXPECT_EQ(4, window->DataSet().s_RecCount());
}

TEST_F(BrowseTest, AnEmptyTableOffersOnlyInsertAndRefresh) {
  const std::string path = dir_.File("empty.dbf");
  MakeTable(path, {{"NAME", 'C', 10, 0}});
  auto window = Open(path);
  demo::Navigator& nav = window->Nav();
  // Without a record there is nowhere to move and nothing to delete or edit, and without an edit
  // nothing to post or cancel.
  for (NavButton off : {NavButton::First, NavButton::Prior, NavButton::Next, NavButton::Last, NavButton::Delete,
                        NavButton::Edit, NavButton::Post, NavButton::Cancel})
    EXPECT_FALSE(nav.Button(off).isEnabled()) << nav.Button(off).objectName().toStdString();
  EXPECT_TRUE(nav.Button(NavButton::Insert).isEnabled());
  EXPECT_TRUE(nav.Button(NavButton::Refresh).isEnabled());
  EXPECT_EQ(0, window->Model().rowCount());

  nav.Button(NavButton::Insert).click();
  // The insert has given the empty grid a row 0 to type into.
  EXPECT_TRUE(window->Model().setData(window->Model().index(0, 0), "First", Qt::EditRole));
  nav.Button(NavButton::Post).click();
  EXPECT_EQ(" First     ", StoredRecord(path, 1));
  EXPECT_EQ("First", Cell(*window, 0, 0));
}

TEST_F(BrowseTest, DeleteAsksFirstThroughTheUiService) {
  const std::string path = Numbered(3);
  auto window = Open(path);
  // Moves to record 2, the one whose flag is read below.
  window->Nav().Button(NavButton::Next).click();
  // The hook presses this button on the next box, so it must be set before the click that opens
  // the box.
  answers_.click = QMessageBox::Cancel;
  window->Nav().Button(NavButton::Delete).click();
  EXPECT_EQ("Delete Record ?", answers_.text.toStdString());
  EXPECT_EQ("Delete/Restore record", window->Nav().Button(NavButton::Delete).toolTip().toStdString());
  EXPECT_EQ(' ', StoredRecord(path, 2)[0]);
  answers_.click = QMessageBox::Ok;
  window->Nav().Button(NavButton::Delete).click();
  EXPECT_EQ(2, answers_.boxes);
  // Deleting only sets the flag in the record's first byte; the record stays in the file and can
  // still be read.
  EXPECT_EQ('*', StoredRecord(path, 2)[0]);
}

TEST_F(BrowseTest, MemoCellsShowTheMemosFirstLine) {
  // The memo file goes next to the table before the window opens it.
  CopyFixture("thirdparty", "perl_memo.dbt");
  auto window = Open(CopyFixture("thirdparty", "perl_memo.dbf"));
  const int notes = Column(*window, "NOTES");
  // Column gives -1 for a name the grid doesn't have, which would make the lookups below
  // meaningless.
  ASSERT_GE(notes, 0);
  std::map<std::string, std::string> shown;
  // Keyed by the first column, so the checks don't depend on the order of the records.
  for (int row = 0; row < window->Model().rowCount(); ++row) shown[Cell(*window, row, 0)] = Cell(*window, row, notes);
  EXPECT_EQ("Hello, memo.", shown["short"]);
  EXPECT_EQ("Line one", shown["multi"]);
  EXPECT_EQ("", shown["unset"]);
  EXPECT_EQ("Café crème, naïve", shown["accents"]);
  // A memo cell shows one line of a longer text, so it must not be editable in place.
  EXPECT_FALSE(window->Model().flags(window->Model().index(0, notes)) & Qt::ItemIsEditable);
}

// The record each tag of the third-party index puts first, from the
// writer's own listing.
std::map<std::string, int> FirstRecordPerTag() {
  // A listing that cannot be opened yields an empty map, which the caller's check of four tags
  // catches.
  std::ifstream listing(FixturesDir() + "/third-party-mdx/xbase64-tags.txt");
  std::map<std::string, int> first;
  std::string line, tag;
  while (std::getline(listing, line)) {
    if (line.rfind("#TAG ", 0) == 0) {
      // The name runs from after "#TAG " to the first tab: with the tab at position 9, four
      // characters are taken.
      tag = line.substr(5, line.find('\t') - 5);
    } else if (!tag.empty()) {
      // Just the first line after a tag's header counts; its record number follows the last tab.
      // Clearing the tag then skips the other lines up to the next header.
      first[tag] = std::stoi(line.substr(line.rfind('\t') + 1));
      tag.clear();
    }
  }
  return first;
}

TEST_F(BrowseTest, OneOrderButtonPerTagPutsTheTagsFirstRecordFirst) {
  // The memo file and the index are in place before the table is opened, since the order buttons
  // come from the index.
  CopyFixture("third-party-mdx", "SAMPLE.DBT");
  CopyFixture("third-party-mdx", "SAMPLE.MDX");
  auto window = Open(CopyFixture("third-party-mdx", "SAMPLE.DBF"));
  const std::map<std::string, int> expected = FirstRecordPerTag();
  ASSERT_EQ(4u, expected.size());
  ASSERT_EQ(4u, window->OrderButtons().size());
  const int id = Column(*window, "ID");
  // Listing the tags leaves the engine on the record the grid shows.
  EXPECT_EQ(window->Model().Link().BufferCount(), window->Model().rowCount());
  // The fixture's ID equals the record number, so the ID cell can be compared with RecNo.
  EXPECT_EQ(std::to_string(window->DataSet().s_RecNo()), Cell(*window, window->Model().ActiveRow(), id));
  for (QPushButton* button : window->OrderButtons()) {
    // What follows the caption's prefix is the tag's name, the key into the listing. A tag that
    // isn't listed makes at() throw and fails the test.
    const std::string tag = button->text().toStdString().substr(std::string("Order by ").size());
    button->click();
    EXPECT_EQ(std::to_string(expected.at(tag)), Cell(*window, 0, id)) << tag;
    EXPECT_EQ(expected.at(tag), window->DataSet().s_RecNo()) << tag;
    EXPECT_EQ(0, window->Model().ActiveRow()) << tag;
  }
  EXPECT_EQ(0, answers_.boxes) << answers_.text.toStdString();
}

TEST_F(BrowseTest, AnOrderClickWhileEditingCancelsTheEdit) {
  CopyFixture("third-party-mdx", "SAMPLE.DBT");
  CopyFixture("third-party-mdx", "SAMPLE.MDX");
  const std::string path = CopyFixture("third-party-mdx", "SAMPLE.DBF");
  // Taken before the window opens, to compare the whole record afterwards.
  const std::string before = StoredRecord(path, 1);
  auto window = Open(path);
  EXPECT_TRUE(window->Model().setData(window->Model().index(0, Column(*window, "NAME")), "EDITED", Qt::EditRole));
  // Unlike a move to another row, which posts a pending edit, a change of order drops it.
  window->OrderButtons().front()->click();
  EXPECT_EQ(dataset::dsBrowse, window->DataSet().State());
  EXPECT_EQ(before, StoredRecord(path, 1));
}

TEST_F(BrowseTest, ATableWithoutAnIndexHasNoOrderButtons) {
  auto window = Open(Numbered(2));
  EXPECT_TRUE(window->OrderButtons().empty());
}

TEST_F(BrowseTest, AProductionIndexThatIsGoneLeavesTheTableInItsNaturalOrder) {
  const std::string path = Numbered(3);
  std::string bytes = ReadFileBytes(path);
  // No index file was ever made for this table, so the flag now promises one that isn't there.
  bytes[28] = 1;  // the header's flag of a production index
  WriteFileBytes(path, bytes);
  auto window = Open(path);
  // The window must open the table all the same, without a box and with every record in file
  // order.
  ASSERT_TRUE(window->DataSet().Active());
  EXPECT_TRUE(window->OrderButtons().empty());
  EXPECT_EQ("R01", Cell(*window, 0, 0));
  EXPECT_EQ(3, window->Model().rowCount());
  EXPECT_EQ(0, answers_.boxes) << answers_.text.toStdString();
}

TEST_F(BrowseTest, APostWhileAnotherProgramHoldsTheRecordKeepsTheEdit) {
  const std::string path = Numbered(3);
  // The lock is held by a second program and taken before the window opens.
  KxShell shell(dir_.path().string());
  ASSERT_EQ("OK", shell.Ask("use numbered.dbf"));
  ASSERT_EQ("1", shell.Ask("go 1"));
  ASSERT_EQ(".T.", shell.Ask("rlock"));
  Set_Retry_To(1, 0);
  auto window = Open(path);
  // The foreign lock doesn't stop the edit from starting; it is the post that fails.
  EXPECT_TRUE(window->Model().setData(window->Model().index(0, 0), "Mine", Qt::EditRole));
  window->Nav().Button(NavButton::Post).click();
  // Staying in dsEdit keeps the typed text, so the same post can be repeated once the lock is
  // gone.
  EXPECT_EQ(dataset::dsEdit, window->DataSet().State());
  EXPECT_EQ(" R01          1", StoredRecord(path, 1));
  EXPECT_EQ(1, answers_.boxes);
  EXPECT_EQ("Lock failed [Post]", answers_.text.toStdString());

  ASSERT_EQ(".T.", shell.Ask("unlock"));
  window->Nav().Button(NavButton::Post).click();
  EXPECT_EQ(dataset::dsBrowse, window->DataSet().State());
  EXPECT_EQ(" Mine         1", StoredRecord(path, 1));
  EXPECT_EQ(0, shell.Quit());
}

}  // namespace
}  // namespace kx::test
