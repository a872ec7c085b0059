// The dataset over real table files: its record buffer, scrolling with the
// engine kept on the active record, writing, and another program's change
// seen after a refresh.
#include <gtest/gtest.h>

#include "components/kxmsg.h"
#include "engine/table/dbf4_filters.h"
#include "kx_test_dataset.h"

namespace kx::test {
namespace {

using dataset::TDataSource;

// Checks that the dataset's buffered rows, the engine's one current record and the file stay in
// step while a user scrolls, edits, deletes and posts. The dataset fetches a window of rows for
// the link, which moves the engine about, and must then put the engine back on the active record.
// Tests compare RecNo with EngineRecNo for this, and StoredRecord for what was written. The link
// and source are fixture members, so they outlive a dataset declared in a test body and are still
// there when it closes.
class DataSetOverTable : public KxDataSetTest {
 protected:
  void SetUp() override {
    KxDataSetTest::SetUp();
    path_ = dir_.File("people.dbf");
    std::vector<std::vector<std::string>> rows;
    // QTY is ten times the record number, so either field tells which record a row came from.
    for (int i = 1; i <= 10; ++i) rows.push_back({"Name" + std::to_string(i), std::to_string(i * 10)});
    MakeTable(path_, {{"NAME", 'C', 8, 0}, {"QTY", 'N', 4, 0}}, rows);
  }
  // The link is attached and its row count set before opening, so the first fetch already fills a
  // window of that size. With the default of three rows, moves past a neighbour or two force the
  // window to shift.
  void Open(TableDataSet& table, int rows = 3) {
    source_.SetDataSet(&table);
    link_.SetDataSource(&source_);
    link_.SetBufferCount(rows);
    table.Open();
    ASSERT_TRUE(table.Active());
  }
  // The engine's current record of the dataset's area.
  static int32_t EngineRecNo(TableDataSet& table) {
    // RecNo answers for the selected area. The dataset's area stays selected afterwards.
    Select(table.WorkArea());
    return RecNo();
  }
  std::string path_;
  TDataSource source_;
  RecordingLink link_;
};

TEST_F(KxDataSetTest, TheMovieTableGivesItsBufferOffsets) {
  const std::string path = dir_.File("movie.dbf");
  MakeTable(path, {{"TITLE", 'C', 20, 0},
                   {"YEAR", 'N', 4, 0},
                   {"COLOR", 'L', 1, 0},
                   {"RUNTIME", 'N', 3, 0},
                   {"STARS", 'C', 50, 0},
                   {"DIRECTOR", 'C', 20, 0},
                   {"PLOT", 'M', 10, 0},
                   {"PREMIERE", 'D', 8, 0}});
  TableDataSet movie(path, "KxDbf1");
  movie.Open();
  // There are no calculated fields, so their offset equals the record size. The bookmark is a
  // 32-bit record number at 124, which brings the buffer to 128 bytes.
  EXPECT_EQ(116, movie.RecordSize());
  EXPECT_EQ(116, movie.CalcOfs());
  EXPECT_EQ(116, movie.ExtraOfs());
  EXPECT_EQ(124, movie.BookmarkOfs());
  EXPECT_EQ(128, movie.RecBufSize());
  EXPECT_EQ(8, movie.NumberOfDbfFields());
  EXPECT_EQ(dataset::ftMemo, movie.FieldByName("plot").DataType());
  EXPECT_NE(nullptr, dynamic_cast<TKxDateField*>(&movie.FieldByName("PREMIERE")));
}

TEST_F(DataSetOverTable, ScrollingPastTheWindowKeepsTheEngineOnTheActiveRecord) {
  TableDataSet table(path_);
  Open(table);
  EXPECT_EQ(1, table.RecNo());
  EXPECT_EQ(1, EngineRecNo(table));
  for (int want = 2; want <= 10; ++want) {
    table.Next();
    EXPECT_EQ(want, table.RecNo());
    EXPECT_EQ(want, EngineRecNo(table)) << "after Next to " << want;
    EXPECT_EQ("Name" + std::to_string(want), table.FieldByName("NAME").AsString());
  }
  // Next on the last record sets Eof but stays on record 10, which is why the first Prior below
  // arrives at 9.
  table.Next();
  EXPECT_TRUE(table.Eof());
  for (int want = 9; want >= 1; --want) {
    table.Prior();
    EXPECT_EQ(want, table.RecNo());
    EXPECT_EQ(want, EngineRecNo(table)) << "after Prior to " << want;
    EXPECT_EQ(want * 10, table.FieldByName("QTY").AsInteger());
  }
  table.Last();
  EXPECT_EQ(10, EngineRecNo(table));
  EXPECT_EQ(10, table.RecordCount());
  table.MoveBy(-4);
  EXPECT_EQ(6, EngineRecNo(table));
  // The link counts its buffered rows, not the ten records of the table.
  EXPECT_EQ(3, link_.RecordCount());
}

TEST_F(DataSetOverTable, EditInsertDeleteAndCancelReachTheFile) {
  TableDataSet table(path_);
  Open(table);
  table.MoveBy(2);
  // Entries from opening and moving are dropped, so the log below holds the edit and its post
  // alone.
  link_.log.clear();
  table.Edit();
  table.FieldByName("NAME").SetAsString("Edited");
  table.Post();
  // The field change falls between the two "editing" entries, one for entering the edit and one
  // for leaving it. The "changed" after the post has the rows drawn again.
  EXPECT_EQ((std::vector<std::string>{"editing", "record", "field NAME", "editing", "changed"}), link_.log);
  EXPECT_EQ(" Edited    30", StoredRecord(path_, 3));

  table.Edit();
  table.FieldByName("NAME").SetAsString("Dropped");
  table.Cancel();
  EXPECT_EQ("Edited", table.FieldByName("NAME").AsString());
  EXPECT_EQ(" Edited    30", StoredRecord(path_, 3));

  // The insert is made while standing on record 3, but a table file grows at its end, so the new
  // record becomes number 11 and the cursor goes there.
  table.Insert();
  table.FieldByName("NAME").SetAsString("New");
  table.FieldByName("QTY").SetAsInteger(7);
  table.Post();
  EXPECT_EQ(11, table.RecordCount());
  EXPECT_EQ(" New        7", StoredRecord(path_, 11));
  EXPECT_EQ(11, table.RecNo());
  EXPECT_EQ(11, EngineRecNo(table));

  table.First();
  table.Delete();
  EXPECT_EQ('*', StoredRecord(path_, 1)[0]);
  // Deleted records stay in view while they are not hidden.
  EXPECT_TRUE(table.GetActiveDeleted());
  // Deleting only marks the record. Clearing the mark turns the flag byte from '*' back to a
  // blank.
  table.SetActiveDeleted(false);
  EXPECT_EQ(' ', StoredRecord(path_, 1)[0]);
  EXPECT_FALSE(table.GetActiveDeleted());
}

TEST_F(DataSetOverTable, ARefusedLockKeepsTheEditAndItsValues) {
  TableDataSet table(path_);
  Open(table);
  table.Edit();
  table.FieldByName("NAME").SetAsString("Kept");
  table.refuse_locks = true;
  // The refused lock ends the post before anything is written. The state stays dsEdit with the
  // typed value, so the same post can be tried again once the lock is free.
  EXPECT_THROW(table.Post(), dataset::EAbort);
  EXPECT_EQ(dataset::dsEdit, table.State());
  EXPECT_EQ("Kept", table.FieldByName("NAME").AsString());
  EXPECT_EQ(" Name1     10", StoredRecord(path_, 1));
  table.refuse_locks = false;
  table.Post();
  EXPECT_EQ(" Kept      10", StoredRecord(path_, 1));
}

TEST_F(DataSetOverTable, RefreshShowsAnotherProgramsChange) {
  TableDataSet table(path_);
  Open(table);
  table.MoveBy(1);
  EXPECT_EQ("Name2", table.FieldByName("NAME").AsString());
  // The shell opens the same file on its own and locks the record around its change, as any other
  // user of the table would.
  KxShell shell(dir_.path().string());
  ASSERT_EQ("OK", shell.Ask("use people"));
  ASSERT_EQ("2", shell.Ask("go 2"));
  ASSERT_EQ(".T.", shell.Ask("rlock"));
  ASSERT_EQ("OK", shell.Ask("replace name with \"Shell\""));
  ASSERT_EQ(".T.", shell.Ask("unlock"));
  // The row still comes from the buffer. The file is read again by Refresh.
  EXPECT_EQ("Name2", table.FieldByName("NAME").AsString());
  table.Refresh();
  EXPECT_EQ("Shell", table.FieldByName("NAME").AsString());
  EXPECT_EQ(0, shell.Quit());
}

TEST_F(KxDataSetTest, AnEmptyTableOpensEmptyAndItsFirstInsertIsRecordOne) {
  const std::string path = dir_.File("empty.dbf");
  MakeTable(path, {{"NAME", 'C', 8, 0}});
  TableDataSet table(path);
  table.Open();
  EXPECT_TRUE(table.IsEmpty());
  table.First();
  table.Last();
  EXPECT_TRUE(table.IsEmpty());
  EXPECT_TRUE(table.GetIsEmptySet());
  std::vector<uint8_t> buffer(table.RecBufSize());
  // Fetching from an empty table reports the end at once. The buffer must still be RecBufSize
  // bytes long.
  EXPECT_EQ(dataset::grEOF, table.GetRecord(buffer.data(), dataset::gmNext, false));
  table.Insert();
  table.FieldByName("NAME").SetAsString("First");
  table.Post();
  EXPECT_EQ(1, table.RecordCount());
  EXPECT_EQ(1, table.RecNo());
  EXPECT_EQ(" First   ", StoredRecord(path, 1));
}

TEST_F(DataSetOverTable, HiddenDeletedRecordsAreNeverFetched) {
  {
    Use(path_ + " exclusive");
    // The deleted records are the first, the last and two side by side, so the fetch has to step
    // over them at both ends and across a run.
    for (int n : {1, 4, 5, 10}) {
      Go(n);
      DeleteRec();
    }
    Use("");
  }
  TableDataSet table(path_);
  // Hiding is set before opening, so the first fetch already passes over record 1.
  table.SetHideDeletedRecs(true);
  Open(table);
  std::vector<int> seen;
  for (; !table.Eof(); table.Next()) seen.push_back(table.RecNo());
  EXPECT_EQ((std::vector<int>{2, 3, 6, 7, 8, 9}), seen);
  seen.clear();
  for (table.Last(); !table.BOF(); table.Prior()) seen.push_back(table.RecNo());
  EXPECT_EQ((std::vector<int>{9, 8, 7, 6, 3, 2}), seen);
  const int32_t deleted = 4, kept = 6;
  // A mark on a hidden record is not valid, though the record exists. The second dataset below
  // does not hide, so there the same mark is valid.
  EXPECT_FALSE(table.BookmarkValid(&deleted));
  EXPECT_TRUE(table.BookmarkValid(&kept));

  TableDataSet shown(path_, "Shown");
  shown.Open();
  EXPECT_EQ(1, shown.RecNo());
  EXPECT_TRUE(shown.GetActiveDeleted());
  EXPECT_TRUE(shown.BookmarkValid(&deleted));
}

TEST_F(DataSetOverTable, FetchingStaysInsideTheWhileScope) {
  TableDataSet table(path_);
  Open(table, 2);
  Select(table.WorkArea());
  // The scope is set from a record inside it: record 3 has QTY 30. The range then covers records 3
  // to 7.
  Go(3);
  Set_While_To("QTY >= 30 .AND. QTY <= 70");
  ASSERT_EQ(0, DBFError) << EngineError();
  // The engine was moved and scoped directly, without the dataset knowing, so its rows are fetched
  // again.
  table.Resync(0);
  table.First();
  std::vector<int> seen;
  for (; !table.Eof(); table.Next()) seen.push_back(table.RecNo());
  EXPECT_EQ((std::vector<int>{3, 4, 5, 6, 7}), seen);
  table.Last();
  EXPECT_EQ(7, table.RecNo());
  table.Prior();
  EXPECT_EQ(6, EngineRecNo(table));

  // A record edited out of the range gives way to a neighbour inside it.
  table.Edit();
  // The dataset stands on record 6 here. The value is stored there first, and then the cursor goes
  // to record 5, because 500 lies outside the range.
  table.FieldByName("QTY").SetAsInteger(500);
  table.Post();
  EXPECT_EQ(" Name6    500", StoredRecord(path_, 6));
  EXPECT_TRUE(RecordInWhileRange());
  EXPECT_EQ(5, EngineRecNo(table));

  // A record appended outside the range sends the cursor back into it.
  table.Append();
  table.FieldByName("QTY").SetAsInteger(900);
  table.Post();
  EXPECT_EQ(std::string(" ") + "        " + " 900", StoredRecord(path_, 11));
  EXPECT_EQ(5, EngineRecNo(table));
  EXPECT_TRUE(RecordInWhileRange());
}

TEST_F(DataSetOverTable, PushAndPopRestoreTheRecordAndItsState) {
  TableDataSet table(path_);
  Open(table);
  table.MoveBy(3);
  table.Edit();
  table.FieldByName("NAME").SetAsString("Changed");
  // The push keeps the record, the edit state and the unsaved values. That is why the pop can
  // bring back "Changed" after Cancel and First, put the engine on record 4 and leave an edit that
  // Post can store.
  table.PushState();
  EXPECT_EQ(1, table.PushedStateCount());
  table.Cancel();
  table.First();
  EXPECT_EQ("Name1", table.FieldByName("NAME").AsString());
  table.PopState();
  EXPECT_EQ(0, table.PushedStateCount());
  EXPECT_EQ(dataset::dsEdit, table.State());
  EXPECT_TRUE(table.Modified());
  EXPECT_EQ("Changed", table.FieldByName("NAME").AsString());
  EXPECT_EQ(4, EngineRecNo(table));
  table.Post();
  EXPECT_EQ(" Changed   40", StoredRecord(path_, 4));

  table.PushState();
  table.ClearPushPopList();
  // Popping an empty stack does not throw. It reports 1103 with the dataset's name.
  table.PopState();
  EXPECT_EQ(1103, DBFError);
  EXPECT_EQ("Push/Pop stack is empty [PopState]\r\nTable1", ErrorMessage);
}

TEST_F(KxDataSetTest, EveryMissingTableOrAreaIsReportedWith1103) {
  TableDataSet unnamed("", "NoFile");
  try {
    unnamed.Open();
    ADD_FAILURE() << "opened without a file name";
  } catch (const EKestrixError& error) {
    EXPECT_NE(std::string::npos, std::string(error.what()).find("DBF file name has not been specified for NoFile"))
        << error.what();
  }
  EXPECT_FALSE(unnamed.Active());

  TableDataSet closed(dir_.File("none.dbf"), "Closed");
  // Some area is selected, but the closed dataset has none of its own, so SelectThisArea returns
  // false instead of working on that one.
  Select(1);
  EXPECT_FALSE(closed.SelectThisArea("s_Skip"));
  EXPECT_EQ(1103, DBFError);
  EXPECT_EQ("Database is not open [Closed.s_Skip]", ErrorMessage);
  // The error asks the program to end. The headless user interface records this, and the test goes
  // on.
  EXPECT_TRUE(os::HeadlessUi().Terminated());

  closed.DirectOpenClose(true);
  EXPECT_EQ("DataSet must be active. Closed", ErrorMessage);
  closed.PopState();
  EXPECT_EQ("Push/Pop stack is empty [PopState]\r\nClosed", ErrorMessage);
}

TEST_F(DataSetOverTable, DataLinkDescribesFieldsAndMovesTheNativeRecord) {
  TableDataSet table(path_);
  Open(table);
  link_.SetKxField(&table.FieldByName("NAME"));
  EXPECT_EQ('C', link_.D3FieldType());
  EXPECT_EQ(8, link_.D3FieldLen());
  EXPECT_EQ(0, link_.D3FieldDec());
  EXPECT_EQ(8, link_.D3EditLen());
  // Rows are counted from 0, so row 2 of the window is record 3. The native record is loaded from
  // that row, as SField shows.
  link_.SwitchActiveRecord(2);
  Select(table.WorkArea());
  EXPECT_EQ("Name3", Trim(SField(1)));
  link_.log.clear();
  link_.SwitchActiveRecord(2);
  // Neither call notifies: row 2 is already active, and row 3 is outside the three-row window, so
  // both leave row and native record as they were.
  link_.SwitchActiveRecord(3);
  EXPECT_TRUE(link_.log.empty());
  EXPECT_EQ(2, link_.ActiveRecord());
  Select(table.WorkArea());
  EXPECT_EQ("Name3", Trim(SField(1)));
}

int relation_runs = 0;
// The relation is a plain function without arguments, so it counts in a variable outside the test.
void CountRelation() { ++relation_runs; }

TEST_F(DataSetOverTable, TheRelationFiresOncePerScrollNotPerBufferedRow) {
  TableDataSet table(path_);
  Open(table);
  Select(table.WorkArea());
  Set_Relation_To(CountRelation);
  // Zeroed after the relation is set, so the count covers the scroll alone.
  relation_runs = 0;
  table.Next();
  EXPECT_EQ(1, relation_runs);
  relation_runs = 0;
  // From record 2 this goes to record 7. Rows read to fill the window must not fire the relation;
  // the final position fires it once.
  table.MoveBy(5);  // past the window: rows are fetched on the way
  EXPECT_EQ(1, relation_runs);
  EXPECT_EQ(7, EngineRecNo(table));
}

TEST_F(DataSetOverTable, SyncControlsFollowsACommandsMoveAndDropsAnEdit) {
  TableDataSet table(path_);
  Open(table);
  Select(table.WorkArea());
  Go(8);
  // The position is taken from the engine to the dataset here, the opposite of normal scrolling.
  table.SyncControls();
  EXPECT_EQ(8, table.RecNo());
  EXPECT_EQ("Name8", table.FieldByName("NAME").AsString());

  table.Edit();
  table.FieldByName("NAME").SetAsString("Dropped");
  Select(table.WorkArea());
  Go(2);
  // The engine has moved on, so the pending edit is cancelled, not posted: record 8 keeps its
  // stored name.
  table.SyncControls();
  EXPECT_EQ(dataset::dsBrowse, table.State());
  EXPECT_EQ(" Name8     80", StoredRecord(path_, 8));

  // Put off while the controls are disabled, done when they come back.
  table.DisableControls();
  Select(table.WorkArea());
  Go(5);
  table.SyncControls();
  table.EnableControls();
  EXPECT_EQ(5, table.RecNo());
  EXPECT_EQ("Name5", table.FieldByName("NAME").AsString());
}

TEST_F(DataSetOverTable, ADatasetWithoutAnAreaLeavesTheSelectedTableAlone) {
  Select(1);
  Use(path_ + " ALIAS OTHER");
  Go(2);
  TableDataSet closed(path_, "Closed");
  // Each call would act on the selected area 1 if the dataset did not check for an area of its
  // own: the skip would leave record 2 and the clear would blank Name2.
  closed.s_Skip(1);
  closed.s_Go(5);
  closed.s_ClearRecord();
  EXPECT_FALSE(closed.s_ReplaceWithLock());
  Select(1);
  EXPECT_EQ(2, RecNo());
  EXPECT_EQ("Name2", Trim(SField(1)));
  EXPECT_EQ(" Name2     20", StoredRecord(path_, 2));
}

TEST_F(DataSetOverTable, DestroyingAnOpenDatasetClosesItBeforeFreeingItsMap) {
  auto table = std::make_unique<TableDataSet>(path_);
  Open(*table);
  // The area number is noted first, since the dataset cannot be asked once it is destroyed.
  const uint8_t area = table->WorkArea();
  // The destructor closes the table while the derived overrides still exist. In a base destructor,
  // virtual calls would no longer reach them.
  table.reset();
  EXPECT_EQ(nullptr, WorkArea[area]);
  EXPECT_FALSE(link_.Active());
}

TEST_F(DataSetOverTable, AtDesignTimeOnlyTheFirstRecordIsReadAndTheTableClosed) {
  TableDataSet design(path_, "Design");
  design.SetDesigning(true);
  design.Open();
  // One record is reported out of ten. It stays readable from the buffer although the work area is
  // already empty again.
  EXPECT_EQ(1, design.RecordCount());
  EXPECT_EQ("Name1", design.FieldByName("NAME").AsString());
  EXPECT_EQ(nullptr, WorkArea[design.WorkArea()]);

  TableDataSet missing(dir_.File("missing.dbf"), "Missing");
  missing.SetDesigning(true);
  EXPECT_ANY_THROW(missing.Open());
  EXPECT_FALSE(missing.Active());
  // A failed open leaves no field map behind.
  EXPECT_EQ(0, missing.NumberOfDbfFields());
}

}  // namespace
}  // namespace kx::test
