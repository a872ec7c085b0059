// The error convention in its three modes, the error texts, the country and
// date switches, file names and keyword clauses.
#include "engine/common/kxcommon.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "engine/table/dbf4.h"
#include "platform/os/ui.h"
#include "support/engine_fixture.h"
#include "support/test_support.h"

namespace kx {
namespace {

class KxcommonTest : public test::EngineTest {};

// Code 0 gives an empty text, not a message about no error. Codes without a description still give
// their number with "Undefined error", up to 65535, the largest the type holds. The blanks before
// some closing brackets belong to the texts.
TEST_F(KxcommonTest, ErrorTextGivesCodeAndDescription) {
  struct Case {
    uint16_t code;
    const char* text;
  } cases[] = {
      {0, ""},
      {7, "Error # 7 (Undefined error)"},
      {215, "Error # 215 (No database in use)"},
      {227, "Error # 227 (Insufficient disk space )"},
      {351, "Error # 351 (Invalid expression)"},
      {354, "Error # 354 (Expression working pool overflow)"},
      {356, "Error # 356 (Unknown data type in expression)"},
      {357, "Error # 357 (Expression not compiled)"},
      {358, "Error # 358 (Evaluation error)"},
      {362, "Error # 362 (Expression is not logical)"},
      {363, "Error # 363 (Undefined error)"},
      {1103, "Error # 1103 (Invalid Operation )"},
      {1203, "Error # 1203 (Network Error)"},
      {1299, "Error # 1299 (Network Error)"},
      {1300, "Error # 1300 (File format not supported)"},
      {9999, "Error # 9999 (Undefined error)"},
      {65535, "Error # 65535 (Undefined error)"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.text, ErrorText(c.code)) << c.code;
}

TEST_F(KxcommonTest, RecordedErrorIsReadOnceThroughLastErrorMessage) {
  SetError(220, "x");
  EXPECT_EQ(220, DBFError);
  EXPECT_EQ("x", ErrorMessage);
  // Reading joins the code's description and the message with a line break and uses them up, so
  // the second read is empty. DBFError is not touched by it.
  EXPECT_EQ("Error # 220 (Invalid parameter)\r\nx", KxLastErrorMessage());
  EXPECT_EQ("", KxLastErrorMessage());
  EXPECT_EQ(220, DBFError);  // the code describes the last operation still
}

TEST_F(KxcommonTest, CodeIsKeptInSixteenBits) {
  // 65569 does not fit in 16 bits; the remainder after 65536 is 33.
  SetError(65536 + 33, "wrapped");
  EXPECT_EQ(33, DBFError);
}

// Global because Set_ErrorHandler_To takes a plain function, which has no object to count in. The
// test zeroes it before use.
int handler_calls = 0;
void CountingHandler() { ++handler_calls; }

TEST_F(KxcommonTest, UserHandlerTakesOverTheReport) {
  // Halting is on, so without the handler SetError would end the process. The handler replaces the
  // halt and finds the code and text already set.
  AutoHalt = true;
  handler_calls = 0;
  Set_ErrorHandler_To(&CountingHandler);
  SetError(215, "No database in use [GoTop]");
  EXPECT_EQ(1, handler_calls);
  EXPECT_EQ(215, DBFError);
  EXPECT_EQ("No database in use [GoTop]", ErrorMessage);
  EXPECT_FALSE(HaltInProgress);
}

TEST_F(KxcommonTest, ExceptionModeRaisesWithTheFullTextAndConsumesIt) {
  AutoHalt = true;
  SetKxException(true);
  try {
    SetError(215, "No database in use [GoTop]");
    FAIL() << "no exception";
  } catch (const EKestrixError& e) {
    EXPECT_STREQ("Error # 215 (No database in use)\r\nNo database in use [GoTop]", e.what());
  }
  EXPECT_EQ(215, DBFError);
  // The exception has carried the text away, so a later KxLastErrorMessage() has nothing to
  // repeat. Only DBFError keeps the code.
  EXPECT_EQ("", ErrorMessage);
  EXPECT_EQ(0, LastErrorCode);
}

TEST_F(KxcommonTest, SwitchesReturnTheirPreviousValue) {
  // Each switch returns the old value so that a caller can put it back. The first answer also
  // relies on the fixture starting with the switch off.
  EXPECT_FALSE(SetAutoHalt(true));
  EXPECT_TRUE(SetAutoHalt(false));
  EXPECT_FALSE(SetKxException(true));
  EXPECT_TRUE(SetKxException(false));
}

TEST_F(KxcommonTest, FreeMemOfNilReports) {
  void* p = nullptr;
  FreeMem(p, 10);
  EXPECT_EQ(9, DBFError);
  EXPECT_EQ("Attempt to free NIL pointer [FreeMem()]", ErrorMessage);
  // More than 65536 bytes; writing to index 69999, the last one, needs the whole block. FreeMem
  // then sets the caller's pointer to null.
  GetMem(p, 70000);  // no 64 KB ceiling
  ASSERT_NE(nullptr, p);
  static_cast<char*>(p)[69999] = 1;
  FreeMem(p, 70000);
  EXPECT_EQ(nullptr, p);
}

// ---- Halting, in a real child process ----

int HaltWith(const std::vector<std::string>& args) {
  // Runs in the child process. Quiet is off so that the text of the halt box reaches stderr, where
  // the parent looks for it.
  test::ResetEngine();
  os::HeadlessUi().set_quiet(false);
  AutoHalt = true;
  SetError(std::stoi(args.at(0)), args.at(1));
  // The first SetError must not return. If it did, this text would appear in the child's output
  // and the status would be 0.
  SetError(5, "second error must not be reached");
  return 0;
}
KX_TEST_CHILD("halt", HaltWith);

TEST_F(KxcommonTest, HaltShowsTheBoxAndExitsWithTheCode) {
  test::RunResult r = test::Run(test::ChildArgv("halt", {"215", "No database in use [GoTop]"}));
  EXPECT_EQ(215, r.status);
  EXPECT_NE(std::string::npos, r.err.find("Program halted."));
  EXPECT_NE(std::string::npos, r.err.find("Error # 215 (No database in use)"));
  EXPECT_NE(std::string::npos, r.err.find("No database in use [GoTop]"));
  EXPECT_EQ(std::string::npos, r.err.find("second error"));
}

TEST_F(KxcommonTest, HaltWithLargeCodeNeverExitsAsSuccess) {
  // An exit status keeps only the low 8 bits. 1280 is 5 * 256 and 512 is 2 * 256, so both would
  // come out as 0, which means success; 255 is used instead.
  EXPECT_EQ(255, test::Run(test::ChildArgv("halt", {"1280", "net"})).status);
  EXPECT_EQ(255, test::Run(test::ChildArgv("halt", {"512", "x"})).status);
}

int HaltLongText(const std::vector<std::string>&) {
  test::ResetEngine();
  AutoHalt = true;
  // Static so that the lambda below, which must capture nothing to be passed to atexit, can still
  // reach the service.
  static os::HeadlessUiService* ui = &os::HeadlessUi();
  Set_ErrorHandler_To(nullptr);
  // The halt ends the process inside SetError, so the count of boxes and the length of the last
  // text can only be printed on the way out.
  std::atexit([] {
    const auto& shown = ui->shown();
    std::printf("%zu %zu\n", shown.size(), shown.empty() ? 0 : shown.back().text.size());
  });
  // 400 letters alone exceed the limit, so the parent expects "1 255": one box with its text cut
  // to 255 characters.
  SetError(220, std::string(400, 'x'));
  return 0;
}
KX_TEST_CHILD("halt-long", HaltLongText);

TEST_F(KxcommonTest, HaltBoxTextIsCutTo255) {
  test::RunResult r = test::Run(test::ChildArgv("halt-long", {}));
  EXPECT_EQ(220, r.status);
  EXPECT_EQ("1 255\n", r.out);
}

// ---- Country and date switches ----

TEST_F(KxcommonTest, CountryCodeSetsLettersAndSeparators) {
  struct Case {
    uint8_t code, country;
    char say_false, say_true, decimal, thousands, true_letter;
  } cases[] = {
      {0, 0, 'N', 'Y', '.', ',', 'T'}, {1, 0, 'N', 'Y', '.', ',', 'T'}, {2, 2, 'N', 'Y', '.', ',', 'Y'},
      {3, 3, 'N', 'S', ',', '.', 'V'}, {4, 4, 'N', 'O', ',', '.', 'O'}, {5, 5, 'N', 'J', ',', '.', 'R'},
      {6, 6, 'N', 'S', ',', '.', 'S'}, {7, 7, 'N', 'O', ',', '.', 'V'}, {9, 0, 'N', 'Y', '.', ',', 'T'},
  };
  // Codes 1 and 9 fall back to country 0. The letter shown for true and the letters accepted as
  // true are separate settings: country 3 shows S but also has to accept V. A blank counts as
  // false in each country.
  for (const auto& c : cases) {
    Set_Country_To(c.code);
    EXPECT_EQ(c.country, Country) << int(c.code);
    EXPECT_EQ(c.country, DateFormat) << int(c.code);
    EXPECT_EQ(c.say_false, BooleanSaySet[0]) << int(c.code);
    EXPECT_EQ(c.say_true, BooleanSaySet[1]) << int(c.code);
    EXPECT_EQ(c.decimal, DecimalSymbol) << int(c.code);
    EXPECT_EQ(c.thousands, ThousandsSeparator) << int(c.code);
    EXPECT_EQ(c.decimal, Regional.DecimalSeparator) << int(c.code);
    EXPECT_TRUE(TrueSet.Has(c.true_letter)) << int(c.code);
    EXPECT_TRUE(FalseSet.Has(' ')) << int(c.code);
  }
}

TEST_F(KxcommonTest, RussianCountryUsesOemLetters) {
  Set_Country_To(8);
  // The casts matter where char is signed: the byte 141 is then -115 and would not equal a plain
  // 141.
  EXPECT_EQ(static_cast<char>(141), BooleanSaySet[0]);
  EXPECT_EQ(static_cast<char>(132), BooleanSaySet[1]);
  EXPECT_TRUE(TrueSet.Has(uint8_t{132}));
  EXPECT_TRUE(BooleanSet.Has(uint8_t{173}));
  EXPECT_EQ(' ', ThousandsSeparator);
  EXPECT_EQ('.', DecimalSymbol);
}

TEST_F(KxcommonTest, DateCodeSetsPatternAndCenturyWidensYear) {
  struct Case {
    uint8_t code;
    const char* pattern;
    const char* century_pattern;
    char separator;
  } cases[] = {
      {0, "MM/dd/yy", "MM/dd/yyyy", '/'},  {1, "yy.MM.dd", "yyyy.MM.dd", '.'}, {2, "dd/MM/yy", "dd/MM/yyyy", '/'},
      {3, "dd-MM-yy", "dd-MM-yyyy", '-'},  {4, "dd.MM.yy", "dd.MM.yyyy", '.'}, {8, "dd.MM.yy", "dd.MM.yyyy", '.'},
      {12, "MM/dd/yy", "MM/dd/yyyy", '/'},
  };
  for (const auto& c : cases) {
    // The century switch outlasts Set_Date, so it is turned off first; otherwise the second row
    // would start with a four-digit year. Turning it on must widen the current pattern without
    // another Set_Date.
    Set_Century_Off();
    Set_Date(c.code);
    EXPECT_EQ(c.pattern, Regional.ShortDateFormat) << int(c.code);
    EXPECT_EQ(c.separator, Regional.DateSeparator) << int(c.code);
    Set_Century_On();
    EXPECT_EQ(c.century_pattern, Regional.ShortDateFormat) << int(c.code);
  }
  Set_Century_Off();
}

// ---- File names ----

TEST_F(KxcommonTest, SplitAndExtensions) {
  struct Case {
    const char *path, *dir, *name, *ext, *with_dbf;
  } cases[] = {
      {"MOVIE.DBF", "", "MOVIE", ".DBF", "MOVIE.DBF"},
      {"C:\\DATA\\MOVIE", "C:\\DATA\\", "MOVIE", "", "C:\\DATA\\MOVIE.DBF"},
      {"/d/v1.2/movie", "/d/v1.2/", "movie", "", "/d/v1.2/movie.dbf"},
      {"/d/Movie", "/d/", "Movie", "", "/d/Movie.DBF"},
      {"/d/2026", "/d/", "2026", "", "/d/2026.DBF"},
      {"/d/.profile", "/d/", "", ".profile", "/d/.profile"},
      {"MOVIE  ", "", "MOVIE  ", "", "MOVIE.DBF"},
      {"a/b\\c.x", "a/b\\", "c", ".x", "a/b\\c.x"},
  };
  // Only a dot after the last slash or backslash starts an extension, so v1.2 stays in the
  // directory, while .profile is all extension with an empty name. FSplit keeps trailing blanks
  // and AddExt drops them. An added extension is in small letters only for a name like movie;
  // Movie and 2026 get capitals.
  for (const auto& c : cases) {
    SplitPath s = FSplit(c.path);
    EXPECT_EQ(c.dir, s.Dir) << c.path;
    EXPECT_EQ(c.name, s.Name) << c.path;
    EXPECT_EQ(c.ext, s.Ext) << c.path;
    EXPECT_EQ(c.with_dbf, AddExt(c.path, "DBF")) << c.path;
  }
  // An extension the engine adds follows the case of the name it joins.
  EXPECT_EQ("/d/movie.MDX", ReplaceExt("/d/movie.DBF", "MDX"));
  // The old extension sets the case when there is one: .dbf turns MDX into mdx even after MOVIE.
  // With none, or just a dot, the name decides.
  EXPECT_EQ("/d/MOVIE.mdx", ReplaceExt("/d/MOVIE.dbf", "MDX"));
  EXPECT_EQ("/d/movie.mdx", ReplaceExt("/d/movie", "MDX"));
  EXPECT_EQ("/d/movie.mdx", ReplaceExt("/d/movie.", "MDX"));
  EXPECT_EQ("/d/movie.$$$", ReplaceExt("/d/movie.dbt", "$$$"));
  EXPECT_EQ("/d/movie", RemoveExt("/d/movie.DBF"));
}

TEST_F(KxcommonTest, LongNamesAreNeverCut) {
  const std::string name(70, 'N');
  EXPECT_EQ(name + ".DBF", AddExt(name, "DBF"));
  EXPECT_EQ(name, FSplit(name + ".DBF").Name);
}

TEST_F(KxcommonTest, ExpandMakesAbsolutePosixPaths) {
  // The drive letter is dropped and backslashes become slashes. Dot steps are resolved in the
  // text: b is taken back by the two dots, leaving /a/c.
  EXPECT_EQ("/data/movie.dbf", FExpand("C:\\data\\movie.dbf"));
  EXPECT_EQ("/a/c", FExpand("/a/b/../c/."));
  std::string relative = FExpand("movie");
  ASSERT_FALSE(relative.empty());
  EXPECT_EQ('/', relative[0]);
  EXPECT_EQ("/movie", relative.substr(relative.size() - 6));
}

TEST_F(KxcommonTest, TrimsRemoveControlCharactersAndBlanks) {
  // TrimAll works on both ends, Trim on the right and LTrim on the left. Control characters go
  // along with the blanks, but a blank inside the text stays.
  EXPECT_EQ("", TrimAll(" \t\r\n\x01 "));
  EXPECT_EQ("a b", TrimAll("\t a b \x1f"));
  EXPECT_EQ(" a", Trim(" a \n"));
  EXPECT_EQ("a ", LTrim("\t a "));
}

TEST_F(KxcommonTest, StripClauseRemovesWholeWordsOnly) {
  struct Case {
    const char *clause, *in, *out;
    bool removed;
  } cases[] = {
      {" EXCLUSIVE", "movie.dbf exclusive", "MOVIE.DBF", true},
      {" EXCLUSIVE", "movie.dbf exclusively", "MOVIE.DBF EXCLUSIVELY", false},
      {" EXCLUSIVE", "movie exclusive alias films", "MOVIE ALIAS FILMS", true},
      {" EXCLUSIVE", "a exclusive b exclusive", "A B", true},
      {" EXCLUSIVE", "/data/x exclusive/t", "/DATA/X EXCLUSIVE/T", false},
      {" EXCLUSIVE", "x exclusive_1", "X EXCLUSIVE_1", false},
      {" EXCLUSIVE", "x exclusive2", "X EXCLUSIVE2", false},
      {" EXCLUSIVE", "movie", "MOVIE", false},
  };
  // The text comes back in capitals even when nothing was removed. The clause brings its own
  // leading blank, and what follows it must not continue the word: a letter, digit, underscore or
  // slash there keeps it. Every occurrence is removed, not just the first.
  for (const auto& c : cases) {
    std::string s = c.in;
    EXPECT_EQ(c.removed, StripClause(c.clause, s)) << c.in;
    EXPECT_EQ(c.out, s) << c.in;
  }
}

TEST_F(KxcommonTest, DiskFreeIsClampedAndUnknownDrivesFail) {
  EXPECT_EQ(-1, SecureDiskFree(3));
  // The result is a signed 32-bit number, so a disk with more free space than that must be capped
  // and not wrap to a negative value, which would look like the failure above.
  int32_t free_bytes = SecureDiskFree(0);
  EXPECT_GE(free_bytes, 0);
}

TEST_F(KxcommonTest, PackedTimesUnpackToTheSameTime) {
  // An odd second on purpose: a classic DOS stamp counts in steps of two seconds and would give
  // back 6 for 7. The leap day checks that the date is not shifted.
  TKxDateTime dt{2024, 2, 29, 13, 45, 7};
  uint32_t stamp = 0;
  PackTime(dt, stamp);
  TKxDateTime back;
  UnpackTime(stamp, back);
  EXPECT_EQ(2024, back.Year);
  EXPECT_EQ(2, back.Month);
  EXPECT_EQ(29, back.Day);
  EXPECT_EQ(13, back.Hour);
  EXPECT_EQ(45, back.Min);
  EXPECT_EQ(7, back.Sec);
}

TEST_F(KxcommonTest, StartupFillsErrorHaltSlotAndEpoch) {
  EXPECT_EQ(&OnErrorHalt, DBFRoutines.Slot[0]);
  uint16_t y, m, d, w;
  GetDate(y, m, d, w);
  // Epoch is a full year that moves with the clock: in 2024 it is 1954.
  EXPECT_EQ(y - 70, Epoch);
  EXPECT_TRUE(DBF4Present);
  EXPECT_TRUE(INDEX4Present);
  EXPECT_NE(nullptr, IndexRoutines.IndexActive);
  EXPECT_TRUE(KxPARSERPresent);
  EXPECT_NE(nullptr, MemoRoutines.OpenMemoFile);
}

}  // namespace
}  // namespace kx

namespace kx {
namespace {

TEST_F(KxcommonTest, FindFirstMatchesWildcardsCaseInsensitively) {
  test::TempDir dir;
  test::WriteFileBytes(dir.File("movie.DBF"), "x");
  test::WriteFileBytes(dir.File("Movie.dbt"), "xy");
  test::WriteFileBytes(dir.File(".hidden.dbf"), "");
  test::WriteFileBytes(dir.File("other.txt"), "");
  // A directory whose name fits *.dbf, to show that the attributes and not only the pattern decide
  // what is found.
  std::filesystem::create_directory(dir.path() / "sub.dbf");

  auto find = [&](const std::string& pattern, int32_t attributes) {
    std::vector<std::string> names;
    TSearchRec found;
    for (int32_t rc = kxFindFirst(dir.File(pattern), attributes, found); rc == 0; rc = kxFindNext(found))
      names.push_back(found.Name);
    // Both codes end a search: 2 when nothing matched at all, 18 when the matches ran out after at
    // least one.
    EXPECT_EQ(names.empty() ? 2 : 18, DOSError) << pattern;
    kxFindClose(found);
    return names;
  };
  // With attributes 0 the hidden file and the directory are left out. Names come in byte order, so
  // Movie.dbt precedes movie.DBF.
  EXPECT_EQ((std::vector<std::string>{"movie.DBF"}), find("*.dbf", 0));
  EXPECT_EQ((std::vector<std::string>{"Movie.dbt", "movie.DBF"}), find("MOVIE.DB?", 0));
  EXPECT_EQ((std::vector<std::string>{".hidden.dbf", "movie.DBF", "sub.dbf"}), find("*.DBF", faAnyFile));
  // The four are the three plain files and .hidden.dbf; a leading dot makes a file hidden.
  EXPECT_EQ(4u, find("*.*", faHidden).size());  // directories need faDirectory
  EXPECT_TRUE(find("*.xyz", faAnyFile).empty());

  TSearchRec found;
  ASSERT_EQ(0, kxFindFirst(dir.File("movie.dbt"), 0, found));
  EXPECT_EQ(2, found.Size);
  EXPECT_EQ(faArchive, found.Attr);
  EXPECT_NE(0u, found.Time);
  // A missing directory gives 3, apart from the 2 for a pattern that matches nothing.
  EXPECT_EQ(3, kxFindFirst(dir.File("nodir/*.*"), 0, found));
}

int ShowCountry(const std::vector<std::string>&) {
  // Reads the locale again from the environment given to this child, which is why each setting
  // needs its own process.
  KxcommonInit();
  std::printf("%d %d %c%c\n", Country, DateFormat, DecimalSymbol, ThousandsSeparator);
  return 0;
}
KX_TEST_CHILD("country", ShowCountry);

TEST_F(KxcommonTest, CountryComesFromTheLocaleEnvironment) {
  struct Case {
    const char* setting;
    const char* shown;
  } cases[] = {
      {"LANG=de_DE.UTF-8", "5 5 ,."}, {"LANG=en_US.UTF-8", "0 0 .,"}, {"LANG=en_GB", "2 2 .,"},
      {"LANG=fr_CA", "7 7 .,"},       {"LANG=it_IT", "3 3 ,."},       {"LANG=ru_RU.UTF-8", "8 8 . "},
      {"LANG=C", "0 0 .,"},
  };
  for (const auto& c : cases) {
    // LC_ALL, LC_MESSAGES and LC_TIME take precedence over LANG, so they are removed; a value set
    // on the test machine would otherwise hide the one under test.
    std::vector<std::string> argv{"/usr/bin/env", "-u", "LC_ALL", "-u", "LC_MESSAGES", "-u", "LC_TIME", c.setting};
    for (const auto& a : test::ChildArgv("country", {})) argv.push_back(a);
    test::RunResult r = test::Run(argv);
    EXPECT_EQ(std::string(c.shown) + "\n", r.out) << c.setting << r.err;
  }
}

}  // namespace
}  // namespace kx
