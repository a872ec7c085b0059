// Filters, while scopes, relations, and the field searches: Locate,
// Continue, LocateValid, Count, Sum, Search, Peek and Poke.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

#include "engine/common/kxutils.h"
#include "engine/memo/memo.h"
#include "engine/table/dbf4.h"
#include "engine/table/dbf4_locks.h"
#include "support/dbf_builder.h"
#include "support/test_support.h"

namespace kx {
namespace {

using test::DbfImage;

// A native text value: its length, then its bytes.
std::string Native(const std::string& text) { return std::string(1, static_cast<char>(text.size())) + text; }

// Builds small tables in a temporary folder and opens them in the current area. Most of the tests
// start from the five records of Movies(), so their expected record numbers and sums depend on
// those rows.
class FiltersTest : public ::testing::Test {
 protected:
  void SetUp() override { test::ResetEngine(); }
  void TearDown() override {
    // The cache and the decimal symbol are put back here as well, so a test that ends early cannot
    // hand them on to the next one.
    Set_PeekCache_To(0);
    DecimalSymbol = '.';
    test::ResetEngine();
  }

  // TITLE C(12), STARS N(1), RUN N(5,1), OK L(1), WHEN D(8): 28 bytes.
  DbfImage Movies(std::initializer_list<int> deleted = {}) {
    DbfImage image;
    image.fields = {{"TITLE", 'C', 12}, {"STARS", 'N', 1}, {"RUN", 'N', 5, 1}, {"OK", 'L', 1}, {"WHEN", 'D', 8}};
    // The titles differ on purpose: STAR at the start, in the middle and in lower case, and ALIEN
    // alone and with a suffix. OK holds both T and Y. RUN adds up to 428.5 and STARS to 15.
    const std::vector<std::vector<std::string>> rows = {{"STAR WARS", "5", "121.5", "T", "19770525"},
                                                        {"LOST STAR", "2", "90.0", "Y", "19990101"},
                                                        {"ALIEN", "4", "117.0", "F", "19790525"},
                                                        {"star trek", "3", "100.0", "T", "19790101"},
                                                        {"ALIEN 2", "1", "0.0", "F", "19860101"}};
    for (size_t i = 0; i < rows.size(); ++i) {
      // The list holds record numbers, which start at 1, while i starts at 0.
      bool del = std::find(deleted.begin(), deleted.end(), static_cast<int>(i + 1)) != deleted.end();
      image.records.push_back(image.Record(rows[i], del));
    }
    return image;
  }

  void Open(const DbfImage& image, const std::string& name = "movie.dbf", const std::string& clauses = "") {
    path_ = dir_.File(name);
    test::WriteFileBytes(path_, image.Bytes());
    Use(path_ + clauses);
    // A failed ASSERT leaves this helper but not the test that called it.
    ASSERT_EQ(0, DBFError) << test::EngineError();
  }

  std::string Title() { return SField(1); }

  test::TempDir dir_;
  std::string path_;
};

// ---- Filter, while scope, relation ------------------------------------------

TEST_F(FiltersTest, FilterExpressionSteersNavigationAndBlankRemovesIt) {
  Open(Movies());
  // Records 1 and 3 have more than 3 stars. Setting the filter does not move the area; Skip then
  // passes over record 2 and, after record 3, runs to the end.
  Set_Filter_To("STARS > 3");
  ASSERT_EQ(0, DBFError) << test::EngineError();
  EXPECT_TRUE(IsFilterOn());
  EXPECT_EQ(1, RecNo()) << "the current record is not re-tested";
  Skip(1);
  EXPECT_EQ(3, RecNo());
  Skip(1);
  EXPECT_TRUE(dEOF());
  Set_Filter_To("STARS < 3");
  GoTop();
  EXPECT_EQ(2, RecNo());
  Set_Filter_To("   ");
  EXPECT_FALSE(IsFilterOn());
  GoTop();
  EXPECT_EQ(1, RecNo());
}

// Accepts records 3 and 5. It reads the current record, so the engine has to load a record before
// it asks the routine.
bool OnlyAliens() { return SField(1).substr(0, 5) == "ALIEN"; }

TEST_F(FiltersTest, FilterRoutineAndExpressionReplaceEachOther) {
  Open(Movies());
  Set_Filter_To("STARS > 3");
  // An area has either an expression or a routine as its filter: setting one clears the other, in
  // both directions.
  Set_Filter_ToCB(&OnlyAliens);
  EXPECT_EQ(nullptr, CurrentWorkArea()->FilterExpr);
  GoTop();
  EXPECT_EQ(3, RecNo());
  Skip(1);
  EXPECT_EQ(5, RecNo());
  Set_Filter_To("STARS = 3");
  EXPECT_EQ(nullptr, CurrentWorkArea()->FilterRoutine);
  GoTop();
  EXPECT_EQ(4, RecNo());
  Set_Filter_ToCB(nullptr);
  EXPECT_FALSE(IsFilterOn());
}

TEST_F(FiltersTest, SettersNeedTheExpressionLanguageAndAnArea) {
  Open(Movies());
  // Pretends that the expression language is missing. The setters refuse with 220 and set nothing.
  // A routine needs no parser, but it does need an open table, so in the free area 2 the error is
  // 215.
  SaveAndRestore<bool> no_parser(&KxPARSERPresent, false);
  Set_Filter_To("STARS > 3");
  EXPECT_EQ(220, DBFError);
  EXPECT_EQ("KXParser unit not linked in. [Set_Filter_To]", ErrorMessage);
  Set_While_To("STARS > 3");
  EXPECT_EQ("KXParser unit not linked in. [Set_While_To]", ErrorMessage);
  EXPECT_FALSE(IsFilterOn());
  EXPECT_FALSE(IsWhileOn());
  Select(2);
  Set_Filter_ToCB(&OnlyAliens);
  EXPECT_EQ(215, DBFError);
  EXPECT_FALSE(IsFilterOn());
}

TEST_F(FiltersTest, ExpressionThatDoesNotCompileLeavesNoFilter) {
  Open(Movies());
  Set_Filter_To("STARS >");
  EXPECT_NE(0, DBFError);
  EXPECT_FALSE(IsFilterOn());
}

bool FirstTwo() { return RecNo() <= 2; }

TEST_F(FiltersTest, WhileScopeStopsSkipAndClearingItResetsTheEnd) {
  Open(Movies());
  // The scope ends at record 3, the first one outside it. Skip(3) stops there instead of going on
  // to record 4 and reports the end although the record exists.
  Set_While_ToCB(&FirstTwo);
  EXPECT_TRUE(IsWhileOn());
  Skip(3);
  EXPECT_EQ(3, RecNo());
  EXPECT_TRUE(dEOF());
  EXPECT_FALSE(RecordInWhileRange());
  // Removing the scope works out the end state anew for the current record.
  Set_While_ToCB(nullptr);
  EXPECT_FALSE(IsWhileOn());
  EXPECT_FALSE(dEOF()) << "record 3 exists, so the area is not at its end";
  EXPECT_TRUE(RecordInWhileRange());
  // Record 3 has 4 stars and is inside the new scope; record 4 has 3 and ends it.
  Set_While_To("STARS > 3");
  EXPECT_TRUE(RecordInWhileRange());
  Skip(1);
  EXPECT_TRUE(dEOF());
  EXPECT_FALSE(RecordInWhileRange());
}

int g_relation_calls = 0;

// Moves area 2 and leaves it selected, so that a test can see the engine select the parent area
// again.
void PositionChild() {
  ++g_relation_calls;
  Select(2);
  Go(3);
}
// Moves the area whose relation is running, which the engine must report as cyclical.
void MoveOwnArea() { Go(4); }
// Changes the selection before throwing, so there is something to restore when the exception
// passes through.
void Throws() {
  Select(2);
  throw std::runtime_error("from the relation");
}
void ClearsFound() {
  if (IndexRoutines.FoundPtr != nullptr) *IndexRoutines.FoundPtr = false;
  Select(2);
}

TEST_F(FiltersTest, RelationPositionsTheChildAndKeepsTheSelection) {
  Open(Movies());
  Select(2);
  // The same file is opened twice, so the second area needs an alias other than MOVIE.
  Use(path_ + " ALIAS CHILD");
  ASSERT_EQ(0, DBFError) << test::EngineError();
  Select(1);
  g_relation_calls = 0;
  Set_Relation_To(&PositionChild);
  EXPECT_EQ(0, DBFError) << test::EngineError();
  // Setting a relation runs it once at once; the child does not wait for the parent's next move.
  EXPECT_EQ(1, g_relation_calls);
  EXPECT_EQ(1, CurrentArea());
  EXPECT_EQ(&PositionChild, CurrentWorkArea()->RelationRoutine);
  Select(2);
  EXPECT_EQ(3, RecNo());
}

TEST_F(FiltersTest, RelationThatMovesItsOwnAreaIsCyclical) {
  Open(Movies());
  Set_Relation_To(&MoveOwnArea);
  // The error text is the name of the table, and the routine stays set in spite of the error.
  EXPECT_EQ(224, DBFError);
  EXPECT_EQ(DBF(), ErrorMessage);
  EXPECT_EQ(&MoveOwnArea, CurrentWorkArea()->RelationRoutine);
}

// Every step of a walk runs the relation, and a relation that moves its
// own area fails the step that ran it.
TEST_F(FiltersTest, EveryStepOfAWalkRunsTheRelation) {
  Open(Movies());
  Select(2);
  Use(path_ + " ALIAS CHILD");
  ASSERT_EQ(0, DBFError) << test::EngineError();
  Select(1);
  Set_Relation_To(&PositionChild);
  // Reset after Set_Relation_To, which has already run the routine once. GoTop and three Skips
  // then make 4 calls.
  g_relation_calls = 0;
  GoTop();
  for (int step = 0; step < 3; ++step) Skip(1);
  EXPECT_EQ(0, DBFError) << test::EngineError();
  EXPECT_EQ(4, g_relation_calls);
  EXPECT_EQ(4, RecNo());
  Set_Relation_To(&MoveOwnArea);
  Skip(1);
  EXPECT_EQ(224, DBFError);
}

TEST_F(FiltersTest, RelationIsRestoredWhenItsRoutineThrows) {
  Open(Movies());
  Select(2);
  Use(path_ + " ALIAS CHILD");
  Select(1);
  bool found = true;
  bool* saved_ptr = IndexRoutines.FoundPtr;
  // Without an index engine the pointer is null, so a local flag is lent to it. The old pointer is
  // put back at the end, before that local goes out of scope.
  if (saved_ptr == nullptr) IndexRoutines.FoundPtr = &found;
  const bool before = *IndexRoutines.FoundPtr;
  *IndexRoutines.FoundPtr = true;
  Set_Relation_To(&ClearsFound);
  EXPECT_TRUE(*IndexRoutines.FoundPtr) << "the index engine's Found survives the relation";
  EXPECT_THROW(Set_Relation_To(&Throws), std::runtime_error);
  // The exception reaches the caller, but area 1 is selected again and the routine is still set.
  EXPECT_EQ(1, CurrentArea());
  EXPECT_EQ(&Throws, CurrentWorkArea()->RelationRoutine);
  *IndexRoutines.FoundPtr = before;
  IndexRoutines.FoundPtr = saved_ptr;
  // Takes the throwing routine off, so that no later move in this area runs it.
  Set_Relation_To(nullptr);
}

// ---- Locate, Continue, LocateValid, Count, Sum ------------------------------------

struct LocateCase {
  // A field name, followed by the options to apply.
  const char* words;
  const char* value;
  int32_t expected;  // 6 is the end position
};

TEST_F(FiltersTest, LocateHonoursNocaseExactAndContained) {
  Open(Movies());
  // The plain match compares the start of the field and drops trailing blanks from the value, so
  // "STAR  " finds record 1. EXACT wants the whole field: "STAR WARS" fails against the 12 stored
  // bytes and the padded form matches. TREK is found in record 4 with CONTAINED and NOCASE
  // together. Each call searches from the top, and 6 is five records plus one.
  const LocateCase cases[] = {
      {"TITLE", "star", 4},
      {"title nocase", "star", 1},
      {"TITLE", "STAR  ", 1},
      {"TITLE EXACT", "STAR WARS", 6},
      {"TITLE EXACT", "STAR WARS   ", 1},
      {"TITLE CONTAINED", "STAR", 1},
      {"TITLE CONTAINED", "TREK", 6},
      {"TITLE CONTAINED NOCASE", "TREK", 4},
      {"TITLE", "ALIEN 2", 5},
  };
  for (const LocateCase& c : cases) {
    const std::string value = Native(c.value);
    // The engine gets a bare pointer and takes the size from the length byte, hence the native
    // form.
    Locate(c.words, value.data());
    EXPECT_EQ(0, DBFError) << c.words << ": " << test::EngineError();
    EXPECT_EQ(c.expected, RecNo()) << c.words << " '" << c.value << "'";
    EXPECT_EQ(c.expected == 6, dEOF()) << c.words;
  }
}

TEST_F(FiltersTest, ContinueWalksTheMatchesThenNeedsANewLocate) {
  Open(Movies({1}));
  Set_Deleted_On();
  // Record 1 is deleted and is the one record that passes the filter; records 2 and 4 fail it. The
  // scan still visits 1, 2 and 4.
  Set_Filter_To("STARS > 4");
  const std::string star = Native("star");
  Locate("TITLE CONTAINED NOCASE", star.data());
  EXPECT_EQ(1, RecNo()) << "the scan ignores filter and deletion flag";
  Continue();
  EXPECT_EQ(2, RecNo());
  Continue();
  EXPECT_EQ(4, RecNo());
  // The call that runs to the end also uses up the Locate, so the next one fails with 220.
  Continue();
  EXPECT_TRUE(dEOF());
  Continue();
  EXPECT_EQ(220, DBFError);
  EXPECT_EQ("Call to CONTINUE not preceeded by call to LOCATE. [Continue]", ErrorMessage);
}

TEST_F(FiltersTest, FieldWordsErrors) {
  Open(Movies());
  const std::string value = Native("x");
  Locate("  ", value.data());
  EXPECT_EQ(220, DBFError);
  EXPECT_EQ("No field name specified [Locate/Count/Sum]", ErrorMessage);
  // The table has TITLE but no NAME. Count and Sum answer 0 on an error, so DBFError is needed to
  // tell that from no matches.
  EXPECT_EQ(0, Count("NAME NOCASE", value.data()));
  EXPECT_EQ("Unrecognized field name [Locate/Count/Sum(NAME)]", ErrorMessage);
  EXPECT_EQ(0, Sum("TITLE"));
  EXPECT_EQ(220, DBFError);
  EXPECT_EQ("Cannot sum non-numeric data [SUM(TITLE)]", ErrorMessage);
}

TEST_F(FiltersTest, LocateAndCountNumbersLogicalsAndDates) {
  Open(Movies());
  // The value has to be in the native form of its field: a byte for L, a double for N with
  // decimals, an int32 for N without, and a length-prefixed text for C and D.
  const uint8_t yes = 1;
  EXPECT_EQ(2, Count("OK", &yes)) << "T only, not Y";
  const double run = 117.0;
  Locate("RUN", &run);
  EXPECT_EQ(3, RecNo());
  const int32_t stars = 3;
  EXPECT_EQ(1, Count("STARS", &stars));
  Set_Century_On();
  // A date is given in the current date format, here with the century, and has to match the stored
  // 19790525.
  const std::string when = Native("05/25/1979");
  Locate("WHEN", when.data());
  EXPECT_EQ(3, RecNo()) << test::EngineError();
  const std::string star = Native("star");
  Go(5);
  EXPECT_EQ(2, Count("TITLE NOCASE", star.data()));
  EXPECT_EQ(5, RecNo()) << "Count does not move";
}

TEST_F(FiltersTest, LocateValidContinuesToAValidRecordAndTriesEachName) {
  Open(Movies({3}));
  Set_Deleted_On();
  // Unlike Locate, this respects SET DELETED and goes on past record 3. The last two arguments are
  // the switches for ignoring case and for an exact match.
  EXPECT_TRUE(LocateValid("TITLE", {std::string("alien")}, true, false));
  EXPECT_EQ(5, RecNo()) << "record 3 is deleted";
  EXPECT_FALSE(LocateValid("TITLE", {std::string("alien")}, false, false));
  EXPECT_TRUE(dEOF());
  // No record has 9 stars, so the search goes on with TITLE. In the next call RUN already matches
  // record 1, and LOST in record 2 is not reached.
  EXPECT_TRUE(LocateValid("STARS;TITLE", {9.0, std::string("LOST")}, false, false));
  EXPECT_EQ(2, RecNo());
  EXPECT_TRUE(LocateValid("RUN;TITLE", {121.5, std::string("LOST")}, false, false));
  EXPECT_EQ(1, RecNo()) << "the first name that matches ends the call";
  EXPECT_FALSE(LocateValid("TITLE", {std::string("STAR WARS")}, false, true));
  EXPECT_TRUE(LocateValid("OK;STARS", {true, 1.0}, false, false));
  EXPECT_EQ(1, RecNo());
}

TEST_F(FiltersTest, SumReadsEveryRecordOrFollowsTheFilter) {
  Open(Movies({5}));
  EXPECT_DOUBLE_EQ(428.5, static_cast<double>(Sum("RUN")));
  EXPECT_DOUBLE_EQ(15, static_cast<double>(Sum("STARS"))) << "deleted records count without SET DELETED";
  // Stored numbers use a point whatever the display symbol is, so the sum must not change.
  DecimalSymbol = ',';
  EXPECT_DOUBLE_EQ(428.5, static_cast<double>(Sum("RUN")));
  DecimalSymbol = '.';
  // Under a filter only records 1 and 3 count: 121.5 + 117.0 = 238.5. Sum walks the area for this
  // and then returns to record 2.
  Set_Filter_To("STARS > 3");
  Go(2);
  EXPECT_DOUBLE_EQ(238.5, static_cast<double>(Sum("RUN")));
  EXPECT_EQ(2, RecNo()) << "back to the record it started on";
}

TEST_F(FiltersTest, SumUnderAFilterFromTheEndStaysThereWithoutError) {
  Open(Movies());
  Set_Filter_To("STARS > 3");
  GoBottom();
  Skip(1);
  ASSERT_TRUE(dEOF());
  // There is no record to return to, so Sum has to bring back the end position without leaving an
  // error behind.
  EXPECT_DOUBLE_EQ(238.5, static_cast<double>(Sum("RUN")));
  EXPECT_EQ(0, DBFError) << test::EngineError();
  EXPECT_TRUE(dEOF());
}

TEST_F(FiltersTest, OemTableMatchesAnsiValues) {
  DbfImage image;
  image.fields = {{"NAME", 'C', 8}};
  // The table stores the umlaut as 0x81 in the OEM character set, while values passed in use ANSI,
  // 0xFC. The search has to convert one of them, or record 2 would never match.
  image.records = {image.Record({"Meier"}), image.Record({"M\x81ller"})};  // OEM u-umlaut
  Open(image);
  const std::string mueller = Native("M\xFCller");  // ANSI u-umlaut
  Locate("NAME", mueller.data());
  EXPECT_EQ(2, RecNo());
  EXPECT_EQ(1, Count("NAME", mueller.data()));
  Go(1);
  EXPECT_TRUE(LocateValid("NAME", {std::string("M\xFCller")}, false, false));
  EXPECT_EQ(2, RecNo());
}

// XOR with the same mask undoes itself, so one routine both codes and decodes. It also changes
// digits and blanks, so a search in the stored bytes would find nothing useful.
void Flip(uint8_t* data, uint16_t count) {
  for (uint16_t i = 0; i < count; ++i) data[i] ^= 0x20;
}

TEST_F(FiltersTest, EncryptedTableIsSearchedInItsPlainText) {
  DbfImage image = Movies();
  // Codes the 27 bytes after the deletion flag, which stays plain.
  for (std::string& record : image.records) Flip(reinterpret_cast<uint8_t*>(record.data() + 1), 27);
  path_ = dir_.File("secret.dbf");
  test::WriteFileBytes(path_, image.Bytes());
  UseEncrypted(path_, nullptr, 0, &Flip, &Flip);
  ASSERT_EQ(0, DBFError) << test::EngineError();
  const std::string alien = Native("ALIEN");
  Locate("TITLE", alien.data());
  EXPECT_EQ(3, RecNo());
  EXPECT_EQ(2, Count("TITLE", alien.data()));
  EXPECT_DOUBLE_EQ(428.5, static_cast<double>(Sum("RUN")));
  uint8_t field = 0;
  Search("trek", field, true);
  EXPECT_EQ(1, field);
  EXPECT_EQ(4, RecNo());
}

TEST_F(FiltersTest, MemoFieldMatchesALineOfItsText) {
  std::vector<FieldRecord> fields = {{"NAME", 'C', 10, 0}, {"NOTES", 'M', 10, 0}};
  dbfRecord created;
  path_ = dir_.File("notes.dbf");
  CreateDbf(created, path_, 2, fields.data());
  Use(path_ + " EXCLUSIVE");
  ASSERT_EQ(0, DBFError) << test::EngineError();
  for (const char* text : {"nothing here", "", "first line\r\nThe Force is strong"}) {
    ClearRecord();
    // Block 0 stands for a record without a memo, so the scan also meets an empty one.
    int32_t block = *text == '\0' ? 0 : AddMemo(text);
    std::memcpy(FieldAddress(2), &block, sizeof block);
    Append();
    ASSERT_EQ(0, DBFError) << test::EngineError();
  }
  const std::string force = Native("force is");
  // The text has "Force" with a capital, so the match needs NOCASE. It lies inside the second line
  // and is found without CONTAINED.
  Locate("NOTES", force.data());
  EXPECT_TRUE(dEOF());
  Locate("NOTES NOCASE", force.data());
  EXPECT_EQ(3, RecNo());
  EXPECT_EQ(1, Count("NOTES NOCASE", force.data()));
  // Takes the memo hook away until the end of the test; Count then answers 0 with an error.
  SaveAndRestore<decltype(MemoRoutines.AssignMemo)> no_memo(&MemoRoutines.AssignMemo, nullptr);
  EXPECT_EQ(0, Count("NOTES NOCASE", force.data()));
  EXPECT_EQ(220, DBFError);
  EXPECT_EQ("MEMO unit not linked in [Count/Sum/Continue]", ErrorMessage);
}

// ---- Search ---------------------------------------------------------------------

int g_scan_hits = 0;
void CountHits() {
  ++g_scan_hits;
  // The search goes on until the routine sets ExitSearch, which happens at record 4 and there only
  // if the hit lies in field 1.
  if (RecNo() == 4) ExitSearch = SearchField == 1;
}

TEST_F(FiltersTest, SearchMapsHitsToRecordAndField) {
  Open(Movies());
  uint8_t field = 0;
  // The field argument works both ways: 0 admits any field, another number limits the search to
  // that field, and a hit stores its field number there. The last argument chooses between
  // starting at the top and going on after the current record.
  Search("alien", field, true);
  EXPECT_EQ(1, field) << "a hit on the field's first byte";
  EXPECT_EQ(3, RecNo());
  // The hit before left 1 in field; the assignment clears it and still passes the variable itself.
  Search("alien", field = 0, false);
  EXPECT_EQ(5, RecNo()) << "from the record after the current one";
  field = 3;
  Search("1", field, true);
  EXPECT_EQ(3, field);
  EXPECT_EQ(1, RecNo()) << "121.5 is the first RUN holding a 1";
  field = 2;
  Search("4", field, true);
  EXPECT_EQ(2, field) << "wanted field 2 passes over other fields";
  EXPECT_EQ(3, RecNo());
}

TEST_F(FiltersTest, SearchIgnoresHitsAcrossFieldsAndReturnsWhenNothingEnds) {
  Open(Movies());
  Go(2);
  uint8_t field = 0;
  // The two columns are neighbours, so record 3 contains the bytes 4117 in a row. A hit must lie
  // within one field, so nothing is found and the area returns to record 2.
  Search("4117", field, true);  // STARS 4 and RUN 117.0 of record 3
  EXPECT_EQ(0, field);
  EXPECT_EQ(2, RecNo());
  Search("  ", field = 7, true);
  EXPECT_EQ(7, field) << "a blank text changes nothing";
}

TEST_F(FiltersTest, SearchCallsTheScanRoutineUntilItSaysExit) {
  Open(Movies({2}));
  Set_Deleted_On();
  g_scan_hits = 0;
  Set_Search_To(&CountHits);
  uint8_t field = 0;
  Search("STAR", field, true);
  // Taken off before the checks, so no later search calls it.
  Set_Search_To(nullptr);
  EXPECT_EQ(2, g_scan_hits) << "records 1 and 4; deleted 2 is not valid";
  EXPECT_EQ(1, field);
  EXPECT_EQ(4, RecNo());
}

// ---- Peek and Poke ----------------------------------------------------------------

TEST_F(FiltersTest, PeekGivesStoredBytes) {
  Open(Movies({3}));
  // The arguments are field and record, and field 0 is the deletion flag. Text keeps its padding.
  // A field or record that does not exist gives an empty string and no error.
  EXPECT_EQ("*", Peek(0, 3));
  EXPECT_EQ(" ", Peek(0, 1));
  EXPECT_EQ("STAR WARS   ", Peek(1, 1));
  EXPECT_EQ("121.5", Peek(3, 1));
  EXPECT_EQ("", Peek(1, 6));
  EXPECT_EQ("", Peek(6, 1));
  EXPECT_EQ("", Peek(1, 0));
  EXPECT_EQ(0, DBFError);
}

TEST_F(FiltersTest, PokeWritesOnlyItsBytesAndNeedsALock) {
  Open(Movies());
  Poke("AB", 1, 2);
  EXPECT_EQ(1200, DBFError);
  EXPECT_EQ("Record not locked [Poke(AB,1,2)]", ErrorMessage);
  Go(2);
  ASSERT_TRUE(RLock());
  // Two bytes replace the start of the field in the file: LOST becomes ABST and the rest stays.
  // The record loaded by Go(2) is not refreshed.
  Poke("AB", 1, 2);
  EXPECT_EQ(0, DBFError) << test::EngineError();
  EXPECT_EQ("ABST STAR   ", Peek(1, 2));
  EXPECT_EQ("LOST STAR   ", Title()) << "the record buffer is not touched";
  Poke("*", 0, 2);
  EXPECT_EQ("*", Peek(0, 2));
  Poke("XY", 1, 3);
  EXPECT_EQ(1200, DBFError) << "record 3 is not locked";
  Unlock();
}

TEST_F(FiltersTest, PeekCacheServesFollowsPokeAndEndsWithItsArea) {
  // In an exclusive area Poke works without a record lock.
  Open(Movies(), "movie.dbf", " EXCLUSIVE");
  EXPECT_EQ(4096, Set_PeekCache_To(4096));
  EXPECT_EQ("STAR WARS   ", Peek(1, 1));
  EXPECT_EQ("ALIEN       ", Peek(1, 3));
  Poke("XX", 1, 3);
  // Poke has to update the cached copy as well as the file; otherwise this would still give ALIEN.
  EXPECT_EQ("XXIEN       ", Peek(1, 3));
  // Two records of 28 bytes come before record 3, and one more byte skips its deletion flag.
  const size_t record3 = Movies().HeaderLength() + 2 * 28 + 1;
  EXPECT_EQ("XX", test::ReadFileBytes(path_).substr(record3, 2));
  CloseArea();
  // Same alias and record length: only freeing at close keeps the old
  // records out.
  DbfImage other;
  // 27 bytes plus the flag give 28, the record length of the table before.
  other.fields = {{"CODE", 'C', 27}};
  other.records = {other.Record({"ABC"})};
  Open(other, "codes.dbf", " ALIAS MOVIE");
  EXPECT_EQ(Pad("ABC", 27), Peek(1, 1)) << "closing the area freed its cache";
}

TEST_F(FiltersTest, CacheSmallerThanARecordReadsTheFile) {
  Open(Movies());
  // Ten bytes cannot hold one record of 28, so the calls must work without the cache.
  Set_PeekCache_To(10);
  EXPECT_EQ("LOST STAR   ", Peek(1, 2));
  const std::string alien = Native("ALIEN");
  EXPECT_EQ(2, Count("TITLE", alien.data()));
}

TEST_F(FiltersTest, VirtualFilesAreRefused) {
  Open(Movies());
  // Makes the open file pass for an in-memory table. The flag is cleared at the end, so that the
  // area is closed as the file it is.
  CurrentWorkArea()->Dbf.IsLinkedList = true;
  Peek(1, 1);
  EXPECT_EQ(1100, DBFError);
  EXPECT_EQ("Operation cannot be used on virtual files. [Peek]", ErrorMessage);
  uint8_t field = 0;
  Search("STAR", field, true);
  EXPECT_EQ("Operation cannot be used on virtual files. [Search]", ErrorMessage);
  Poke("A", 1, 1);
  EXPECT_EQ("Operation cannot be used on virtual files.[Poke(A,1,1)]", ErrorMessage);
  CurrentWorkArea()->Dbf.IsLinkedList = false;
}

}  // namespace
}  // namespace kx
