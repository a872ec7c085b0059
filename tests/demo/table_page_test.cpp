// The window's text in the table's own code page: a CP437 table's letters
// show as stored, typed letters are stored as its bytes, and a letter its
// page cannot hold is refused with the text as typed kept and nothing
// written.
#include <QLineEdit>
#include <QTest>

#include "../components/kx_test_dataset.h"
#include "demo/browse_window.h"
#include "demo/memo_editor.h"
#include "demo_support.h"

namespace kx::test {
namespace {

using demo::BrowseWindow;
using demo::NavButton;

constexpr uint8_t kCp437 = 0x01;
constexpr uint8_t kCp1252 = 0x03;
const char* const kLetters = "\xc3\xa9 \xc3\xbc \xc3\x9f \xc2\xa3 \xe2\x95\x90";  // é ü ß £ ═
const char* const kLettersIn437 = "\x82 \x81 \xe1 \x9c \xcd";
const char* const kEuro = "\xe2\x82\xac";

class TablePageTest : public DemoTest {
 protected:
  // paged.dbf of NAME and NOTES in the page `language` names; one record
  // of kLetters when `filled`, written through kx shell.
  std::string PagedTable(uint8_t language, bool filled) {
    const std::string path = dir_.File("paged.dbf");
    {
      KxShell shell(dir_.path().string());
      EXPECT_EQ("OK", shell.Ask("create paged NAME,C,12,0;NOTES,M,10,0"));
      EXPECT_EQ(0, shell.Quit());
    }
    std::string header = ReadFileBytes(path);
    header[29] = static_cast<char>(language);
    WriteFileBytes(path, header);
    KxShell shell(dir_.path().string());
    EXPECT_EQ("OK", shell.Ask("use paged exclusive"));
    EXPECT_EQ("1", shell.Ask("append"));
    if (filled) {
      EXPECT_EQ("OK", shell.Ask(std::string("replace NAME with \"") + kLetters + "\""));
      EXPECT_EQ("OK", shell.Ask(std::string("replace NOTES with \"") + kLetters + "\""));
    }
    EXPECT_EQ(0, shell.Quit());
    return path;
  }
  std::unique_ptr<BrowseWindow> Open(const std::string& path) {
    auto window = std::make_unique<BrowseWindow>(path);
    window->show();
    return window;
  }
  // Types text into the cell's own editor and ends it with Enter; the
  // editor, still open when its text was not taken.
  static QLineEdit* TypeInCell(BrowseWindow& window, int column, const std::string& utf8) {
    const QModelIndex cell = window.Model().index(0, column);
    window.Grid().setCurrentIndex(cell);
    window.Grid().edit(cell);
    auto* editor = qobject_cast<QLineEdit*>(window.Grid().indexWidget(cell));
    if (editor == nullptr) return nullptr;
    editor->setText(QString::fromStdString(utf8));
    QTest::keyClick(editor, Qt::Key_Return);
    // The delegate ends the edit in a queued call.
    QCoreApplication::processEvents();
    return qobject_cast<QLineEdit*>(window.Grid().indexWidget(cell));
  }
  static std::string StoredName(const std::string& path) { return StoredRecord(path, 1).substr(1, 12); }
  void ExpectTheEuroStored(uint8_t language) {
    const std::string path = PagedTable(language, false);
    auto window = Open(path);
    EXPECT_EQ(nullptr, TypeInCell(*window, 0, std::string("5 ") + kEuro));
    window->Nav().Button(NavButton::Post).click();
    EXPECT_EQ(std::string("5 \x80") + std::string(9, ' '), StoredName(path));
    EXPECT_EQ(std::string("5 ") + kEuro, Cell(window->Model(), 0, 0));
    EXPECT_EQ(0, answers_.boxes) << answers_.text.toStdString();
  }
};

TEST_F(TablePageTest, ACp437TablesLettersShowAsStoredInCellsAndTheMemoEditor) {
  const std::string path = PagedTable(kCp437, true);
  ASSERT_EQ(std::string(kLettersIn437) + "   ", StoredName(path));
  auto window = Open(path);
  demo::GridModel& model = window->Model();
  EXPECT_EQ(kLetters, Cell(model, 0, Column(model, "NAME")));
  EXPECT_EQ(kLetters, model.data(model.index(0, 0), Qt::EditRole).toString().toStdString());
  const int notes = Column(model, "NOTES");
  EXPECT_EQ(kLetters, Cell(model, 0, notes));
  demo::MemoEditor* editor = window->Grid().EditMemo(model.index(0, notes));
  ASSERT_NE(nullptr, editor);
  EXPECT_EQ(kLetters, editor->Text().toPlainText().toStdString());
  editor->reject();
  EXPECT_EQ(0, answers_.boxes) << answers_.text.toStdString();
}

TEST_F(TablePageTest, LettersTypedIntoACp437TableAreStoredAsItsBytes) {
  const std::string path = PagedTable(kCp437, false);
  auto window = Open(path);
  EXPECT_EQ(nullptr, TypeInCell(*window, 0, "\xe2\x95\x90\xc3\xa9")) << "taken, the editor closes";
  window->Nav().Button(NavButton::Post).click();
  EXPECT_EQ(std::string("\xcd\x82") + std::string(10, ' '), StoredName(path));

  const int notes = Column(window->Model(), "NOTES");
  demo::MemoEditor* editor = window->Grid().EditMemo(window->Model().index(0, notes));
  ASSERT_NE(nullptr, editor);
  editor->Text().setPlainText(QString::fromUtf8("\xc3\xa9\n\xe2\x95\x90"));
  editor->accept();
  // The block: its mark, its length with the 8-byte header, then the text.
  const std::string block("\xff\xff\x08\x00\x0c\x00\x00\x00\x82\r\n\xcd", 12);
  EXPECT_NE(std::string::npos, ReadFileBytes(dir_.File("paged.dbt")).find(block));
  EXPECT_EQ(0, answers_.boxes) << answers_.text.toStdString();
}

TEST_F(TablePageTest, ALetterACp437TableCannotHoldIsRefusedAndNothingIsWritten) {
  const std::string path = PagedTable(kCp437, true);
  const std::string table = ReadFileBytes(path), memos = ReadFileBytes(dir_.File("paged.dbt"));
  auto window = Open(path);
  const std::string refusal = std::string("Character ") + kEuro + " cannot be stored in code page 437";
  const std::string typed = std::string("5 ") + kEuro;

  QLineEdit* cell = TypeInCell(*window, 0, typed);
  EXPECT_EQ(1, answers_.boxes);
  EXPECT_EQ(refusal, answers_.text.toStdString());
  ASSERT_NE(nullptr, cell) << "the editor stays open";
  EXPECT_EQ(typed, cell->text().toStdString());
  EXPECT_EQ(dataset::dsBrowse, window->DataSet().State());
  QTest::keyClick(cell, Qt::Key_Escape);
  EXPECT_EQ(nullptr, window->Grid().indexWidget(window->Model().index(0, 0))) << "Escape still ends the edit";

  const int notes = Column(window->Model(), "NOTES");
  demo::MemoEditor* editor = window->Grid().EditMemo(window->Model().index(0, notes));
  ASSERT_NE(nullptr, editor);
  editor->Text().setPlainText(QString::fromStdString(typed));
  editor->accept();
  EXPECT_EQ(2, answers_.boxes);
  EXPECT_EQ(refusal, answers_.text.toStdString());
  EXPECT_EQ(editor, window->findChild<demo::MemoEditor*>()) << "the editor stays open";
  EXPECT_EQ(typed, editor->Text().toPlainText().toStdString());
  editor->reject();

  EXPECT_EQ(table, ReadFileBytes(path));
  EXPECT_EQ(memos, ReadFileBytes(dir_.File("paged.dbt")));
  EXPECT_EQ(0, DBFError) << "a refusal is no engine error";
}

TEST_F(TablePageTest, ACp1252TableTakesTheEuro) { ExpectTheEuroStored(kCp1252); }

// As kx and the C++ API read such a table: in the ANSI page.
TEST_F(TablePageTest, ATableNamingNoPageTakesTheEuroAsKxReadsIt) { ExpectTheEuroStored(0); }

}  // namespace
}  // namespace kx::test
