// Tests of the dataset's buffer window, navigation, editing and the
// notifications its links hear, driven through an in-memory dataset.
#include "platform/dataset/dataset.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "memory_dataset.h"

namespace kx::dataset::testing {
namespace {

using ::testing::ElementsAre;
using Names = std::vector<std::string>;

// Wires table, source and link together but leaves the table closed, so a test can still add
// fields, set handlers or empty the rows before it opens. Members are destroyed in reverse order,
// so the table outlives the source and the link that refer to it.
class DataSetTest : public ::testing::Test {
 protected:
  // Ten rows R01..R10 seen through a link with a window of three.
  void SetUp() override {
    // QTY equals the number in the name, so the row at index i holds QTY i + 1; later checks such
    // as RowQty(0) being 1 rest on this.
    for (int i = 1; i <= 10; ++i) table.AddRow(i < 10 ? "R0" + std::to_string(i) : "R10", i);
    source.SetDataSet(&table);
    link.SetBufferCount(3);
    link.SetDataSource(&source);
  }
  void OpenAndClearLogs() {
    table.Open();
    // Opening fills the logs too. Emptying both here lets the expected lists of a test begin with
    // its own first step.
    link.Clear();
    table.log.clear();
  }

  MemoryDataSet table;
  TDataSource source;
  RecordingLink link;
};

TEST_F(DataSetTest, OpenFillsTheWindowFromTheTop) {
  table.LogEvents();
  table.Open();
  EXPECT_EQ(dsBrowse, table.State());
  EXPECT_EQ(3, table.BufferCount());
  EXPECT_THAT(link.Rows(), ElementsAre("R01", "R02", "R03"));
  EXPECT_EQ(0, link.ActiveRecord());
  EXPECT_TRUE(table.BOF());
  EXPECT_FALSE(table.Eof());
  // AfterScroll follows AfterOpen, because opening also lands on a first row. The link hears the
  // opening as a single ActiveChanged, with no separate DataSetChanged for the filled window.
  EXPECT_THAT(table.log, ElementsAre("BeforeOpen", "AfterOpen", "AfterScroll"));
  EXPECT_THAT(link.log, ElementsAre("ActiveChanged(on)"));
}

TEST_F(DataSetTest, ScrollingPastTheWindowForwardShiftsItOneRowAtATime) {
  OpenAndClearLogs();
  EXPECT_EQ(2, table.MoveBy(2));  // inside the window: no fetch
  EXPECT_EQ(2, link.ActiveRecord());
  // The number passed to DataSetScrolled is how far the window shifted, not how far the active row
  // moved: two rows down inside the window gives 0.
  EXPECT_THAT(link.log, ElementsAre("CheckBrowseMode", "DataSetScrolled(0)"));
  link.Clear();
  // The active row already sits on the last of the three window rows, so one more step drops R01,
  // takes in R04 and leaves the active index at 2.
  EXPECT_EQ(1, table.MoveBy(1));
  EXPECT_THAT(link.Rows(), ElementsAre("R02", "R03", "R04"));
  EXPECT_EQ(2, link.ActiveRecord());
  EXPECT_EQ("R04", table.ActiveName());
  EXPECT_THAT(link.log, ElementsAre("CheckBrowseMode", "DataSetScrolled(1)"));
  // MoveBy returns the rows really travelled: from R04 to R10 is 6, whatever was asked for. A
  // further step from the last row then returns 0.
  EXPECT_EQ(6, table.MoveBy(100));  // stops at the last row
  EXPECT_EQ("R10", table.ActiveName());
  EXPECT_TRUE(table.Eof());
  EXPECT_EQ(0, table.MoveBy(1));
}

TEST_F(DataSetTest, ScrollingPastTheWindowBackwardFetchesPriorRows) {
  OpenAndClearLogs();
  table.Last();
  EXPECT_THAT(link.Rows(), ElementsAre("R08", "R09", "R10"));
  EXPECT_EQ(2, link.ActiveRecord());
  EXPECT_TRUE(table.Eof());
  link.Clear();
  // From R10 at index 2, two steps reach index 0 without a fetch; the third pulls in R07 at the
  // top and pushes R10 out. The active row moved by -3, but the window by only -1.
  EXPECT_EQ(-3, table.MoveBy(-3));
  EXPECT_THAT(link.Rows(), ElementsAre("R07", "R08", "R09"));
  EXPECT_EQ(0, link.ActiveRecord());
  EXPECT_EQ("R07", table.ActiveName());
  EXPECT_THAT(link.log, ElementsAre("CheckBrowseMode", "DataSetScrolled(-1)"));
  EXPECT_EQ(-6, table.MoveBy(-100));
  EXPECT_EQ("R01", table.ActiveName());
  EXPECT_TRUE(table.BOF());
  table.First();
  EXPECT_THAT(link.Rows(), ElementsAre("R01", "R02", "R03"));
}

// A subclass may move its cursor between fetches, as one that keeps an
// outside cursor on the active row after every scroll does; each fetch
// starts again from the window's border.
TEST_F(DataSetTest, FetchesStartFromTheBorderWhereverTheCursorWasLeft) {
  // The two calls leave the cursor on the active row, which need not be the window's first or last
  // row. A fetch that simply went on from there would read the wrong neighbour.
  table.AfterScroll = [](TDataSet& dataset) {
    dataset.CursorPosChanged();
    dataset.UpdateCursorPos();
  };
  OpenAndClearLogs();
  // The steps go R02, R03, R04, R08, then back to R04, on to R07 and home to R01, crossing both
  // borders of the window with large and small moves.
  for (int step : {1, 1, 1, 4, -1, -1, -1, -1, 3, -6}) {
    table.MoveBy(step);
    SCOPED_TRACE(table.ActiveName());
    // The handler has just placed the cursor, so its row must be the active one. RowName checks
    // its index, so a cursor before the first or after the last row throws here.
    EXPECT_EQ(table.ActiveName(), table.RowName(static_cast<size_t>(table.cursor)));
  }
  EXPECT_EQ("R01", table.ActiveName());
  EXPECT_THAT(link.Rows(), ElementsAre("R01", "R02", "R03"));
  table.MoveBy(9);
  EXPECT_EQ("R10", table.RowName(static_cast<size_t>(table.cursor)));
  EXPECT_THAT(link.Rows(), ElementsAre("R08", "R09", "R10"));
}

TEST_F(DataSetTest, ResyncKeepsTheActiveRow) {
  OpenAndClearLogs();
  table.MoveBy(4);  // window R03..R05, R05 active at row 2
  ASSERT_EQ(2, link.ActiveRecord());
  table.AddRow("NEW", 0);  // changes outside the dataset's view
  // Brings NEW from the end to the front, so every old row moves down by one: index 4, which was
  // R05, now holds R04. Only the row ids still tell where R05 went.
  std::rotate(table.rows.begin(), table.rows.end() - 1, table.rows.end());
  table.CursorPosChanged();
  table.UpdateCursorPos();
  // With no flags given, the window is rebuilt around R05 and keeps it at row 2, so NEW stays out
  // of view and the same three names show.
  table.Resync(0);
  EXPECT_EQ("R05", table.ActiveName());
  EXPECT_EQ(2, link.ActiveRecord());
  EXPECT_THAT(link.Rows(), ElementsAre("R03", "R04", "R05"));
}

TEST_F(DataSetTest, EditAndPostWriteTheRowAndReturnToBrowse) {
  OpenAndClearLogs();
  table.LogEvents();
  // R02 becomes the active row first, so that the write can be told from one that always hits
  // index 0. The logs are emptied after this move to hold the edit alone.
  table.MoveBy(1);
  table.log.clear();
  link.Clear();
  table.Edit();
  EXPECT_EQ(dsEdit, table.State());
  table.FieldByName("QTY").SetAsInteger(42);
  EXPECT_TRUE(table.Modified());
  table.Post();
  EXPECT_EQ(dsBrowse, table.State());
  EXPECT_EQ(42, table.RowQty(1));
  EXPECT_EQ("R02", table.ActiveName());
  EXPECT_THAT(table.log,
              ElementsAre("BeforeEdit", "InternalEdit", "AfterEdit", "BeforePost", "InternalPost", "AfterPost"));
  // Edit accounts for the first three entries, the field write for RecordChanged(QTY), and Post
  // for the rest. UpdateData comes before the write, so that controls can still hand over what was
  // typed.
  EXPECT_THAT(link.log, ElementsAre("CheckBrowseMode", "EditingChanged(on)", "RecordChanged(-)", "RecordChanged(QTY)",
                                    "UpdateData", "CheckBrowseMode", "EditingChanged(off)", "DataSetChanged"));
}

TEST_F(DataSetTest, CancelDropsTheEdit) {
  OpenAndClearLogs();
  table.Edit();
  table.FieldByName("QTY").SetAsInteger(99);
  table.Cancel();
  EXPECT_EQ(dsBrowse, table.State());
  // The edit lived only in the record buffer. Both places are checked: the buffer shows the old 1
  // again, and the table's row was never touched.
  EXPECT_EQ(1, table.FieldByName("QTY").AsInteger());
  EXPECT_EQ(1, table.RowQty(0));
}

TEST_F(DataSetTest, InsertPutsANewRowBeforeTheActiveOne) {
  OpenAndClearLogs();
  table.LogEvents();
  // Replaces the logging handler set by LogEvents, which is why OnNewRecord is missing from the
  // expected log.
  table.OnNewRecord = [](TDataSet& dataset) { dataset.FieldByName("QTY").SetAsInteger(7); };
  table.MoveBy(1);
  table.log.clear();
  table.Insert();
  EXPECT_EQ(dsInsert, table.State());
  // The blank row takes index 1, where R02 was; R02 moves down to index 2 and R03 falls out of the
  // three-row window.
  EXPECT_THAT(link.Rows(), ElementsAre("R01", "", "R02"));
  EXPECT_FALSE(table.Modified());  // defaults set by OnNewRecord do not count
  table.FieldByName("NAME").SetAsString("INS");
  table.Post();
  EXPECT_EQ(11u, table.rows.size());
  EXPECT_EQ("INS", table.RowName(1));
  // The handler's default is stored with the record even though it did not count as a
  // modification.
  EXPECT_EQ(7, table.RowQty(1));
  EXPECT_EQ("INS", table.ActiveName());
  EXPECT_THAT(table.log, ElementsAre("BeforeInsert", "BeforeScroll", "AfterInsert", "AfterScroll", "BeforePost",
                                     "InternalPost", "AfterPost"));
}

TEST_F(DataSetTest, AppendAddsAtTheEndAndCancelOfAnInsertLeavesNoRow) {
  OpenAndClearLogs();
  table.Append();
  // Append goes to the end of the table whatever row was active, so the last two rows show above
  // the blank one.
  EXPECT_THAT(link.Rows(), ElementsAre("R09", "R10", ""));
  table.Cancel();
  EXPECT_EQ(10u, table.rows.size());
  // Cancelling leaves the last row active and does not go back to R01, where the append started.
  EXPECT_EQ("R10", table.ActiveName());
  table.Append();
  table.FieldByName("NAME").SetAsString("LAST");
  table.Post();
  // Index 10 is the eleventh row. InternalPost puts the record at the end because its buffer
  // carries the bfEOF flag.
  EXPECT_EQ("LAST", table.RowName(10));
  EXPECT_EQ("LAST", table.ActiveName());
}

TEST_F(DataSetTest, DeleteRemovesTheRowAndRefillsTheWindow) {
  OpenAndClearLogs();
  table.LogEvents();
  table.MoveBy(1);
  table.log.clear();
  table.Delete();
  EXPECT_EQ(9u, table.rows.size());
  // The following row moves up into the place of the deleted R02 and becomes active, while R04 is
  // fetched to fill the window's last slot.
  EXPECT_EQ("R03", table.ActiveName());
  EXPECT_THAT(link.Rows(), ElementsAre("R01", "R03", "R04"));
  EXPECT_THAT(table.log, ElementsAre("BeforeDelete", "BeforeScroll", "InternalDelete", "AfterDelete", "AfterScroll"));
}

TEST_F(DataSetTest, AFailedPostKeepsTheEditAndTheUsersValues) {
  OpenAndClearLogs();
  table.LogEvents();
  table.Edit();
  table.FieldByName("QTY").SetAsInteger(5);
  table.fail_post = true;
  table.log.clear();
  EXPECT_THROW(table.Post(), EDatabaseError);
  EXPECT_EQ(dsEdit, table.State());
  // Without an OnPostError handler the error reaches the caller. The state and the buffer survive
  // it, so the same edit can be corrected and posted again, as the next Post does.
  EXPECT_EQ(5, table.FieldByName("QTY").AsInteger());
  EXPECT_THAT(table.log, ElementsAre("BeforePost", "InternalPost"));  // no AfterPost

  // The error event can retry the step, or end it silently.
  int tries = 0;
  // The first failure sets tries to 1 and retries; the second sets it to 2, lifts the fault and
  // retries once more. InternalPost therefore runs three times for two error events.
  table.OnPostError = [&](TDataSet&, const EDatabaseError&, TDataAction& action) {
    if (++tries == 2) table.fail_post = false;
    action = daRetry;
  };
  table.Post();
  EXPECT_EQ(2, tries);
  EXPECT_EQ(5, table.RowQty(0));
  table.Edit();
  table.fail_post = true;
  // daAbort replaces the EDatabaseError with an EAbort. Post still throws, so the caller does not
  // go on as if the row were written, and the edit stays open.
  table.OnPostError = [](TDataSet&, const EDatabaseError&, TDataAction& action) { action = daAbort; };
  EXPECT_THROW(table.Post(), EAbort);
  EXPECT_EQ(dsEdit, table.State());
}

TEST_F(DataSetTest, FieldsRefuseWritesOutsideTheEditStates) {
  OpenAndClearLogs();
  EXPECT_THROW(table.FieldByName("QTY").SetAsInteger(1), EDatabaseError);
  table.read_only = true;
  // The refusal comes through GetCanModify, before the state changes, so the dataset is still in
  // dsBrowse afterwards.
  EXPECT_THROW(table.Edit(), EDatabaseError);
  EXPECT_EQ(dsBrowse, table.State());
}

TEST_F(DataSetTest, BookmarksReturnToTheirRowCentred) {
  OpenAndClearLogs();
  table.MoveBy(5);
  const TBookmark mark = table.GetBookmark();
  // A bookmark is the four-byte row id, the size InternalOpen sets with SetBookmarkSize.
  ASSERT_EQ(4u, mark.size());
  table.First();
  table.GotoBookmark(mark);
  EXPECT_EQ("R06", table.ActiveName());
  // Jumping to a bookmark puts its row in the middle of the window, index 1 of three, with one
  // neighbour on each side.
  EXPECT_EQ(1, link.ActiveRecord());
  EXPECT_THAT(link.Rows(), ElementsAre("R05", "R06", "R07"));
  // Index 5 is R06. Its id now matches no row, so InternalGotoBookmark leaves the cursor after the
  // last row, GetRecord has no current record to give, and GotoBookmark throws.
  table.rows.erase(table.rows.begin() + 5);  // the row goes away
  table.First();
  EXPECT_THROW(table.GotoBookmark(mark), EDatabaseError);
}

TEST_F(DataSetTest, EmptyDataSetOpensAndEditStartsAnInsert) {
  table.rows.clear();
  OpenAndClearLogs();
  EXPECT_TRUE(table.IsEmpty());
  EXPECT_TRUE(table.BOF() && table.Eof());
  // Navigation on an empty dataset must do nothing and not throw, unlike Delete, which needs a
  // row.
  table.First();
  table.Last();
  EXPECT_EQ(0, link.RecordCount());
  EXPECT_THROW(table.Delete(), EDatabaseError);
  table.Edit();
  EXPECT_EQ(dsInsert, table.State());
  table.FieldByName("NAME").SetAsString("ONE");
  table.Post();
  EXPECT_EQ(1u, table.rows.size());
  // The window may hold fewer rows than the buffer count of three; a link has to go by
  // RecordCount.
  EXPECT_THAT(link.Rows(), ElementsAre("ONE"));

  // Deleting the only row, and cancelling an insert, leave it empty again.
  table.Delete();
  EXPECT_TRUE(table.IsEmpty());
  table.Insert();
  table.Cancel();
  EXPECT_TRUE(table.IsEmpty());
  EXPECT_EQ(0, link.RecordCount());
}

TEST_F(DataSetTest, DisabledControlsHearOneChangeAtTheEnd) {
  OpenAndClearLogs();
  table.DisableControls();
  EXPECT_TRUE(table.ControlsDisabled());
  table.MoveBy(4);
  table.Last();
  table.Edit();
  table.Cancel();
  // The moves, the edit and the cancel all took place, but the link heard none of them while
  // controls were disabled.
  EXPECT_TRUE(link.log.empty());
  table.EnableControls();
  EXPECT_FALSE(table.ControlsDisabled());
  EXPECT_THAT(link.log, ElementsAre("DataSetChanged"));

  // A layout change held back is sent as the one at the end.
  link.Clear();
  table.DisableControls();
  table.DataEvent(deLayoutChange, 0);
  // The scroll comes after the layout change and must not replace it: of the events held back, the
  // layout change is the one passed on.
  table.MoveBy(-1);
  table.EnableControls();
  EXPECT_THAT(link.log, ElementsAre("LayoutChanged"));
}

TEST_F(DataSetTest, MovingOutOfAnEditPostsAChangeAndCancelsNone) {
  OpenAndClearLogs();
  table.LogEvents();
  table.Edit();
  table.FieldByName("QTY").SetAsInteger(77);
  // Leaving the row posts the modified edit first and then moves, so R01 gets 77 before R02
  // becomes active.
  table.MoveBy(1);
  EXPECT_EQ(dsBrowse, table.State());
  EXPECT_EQ(77, table.RowQty(0));
  EXPECT_EQ("R02", table.ActiveName());
  table.log.clear();
  // Nothing is written this time, so the record is unmodified and Last cancels the edit instead of
  // posting it.
  table.Edit();
  table.Last();
  EXPECT_THAT(table.log, ::testing::Contains("AfterCancel"));
  EXPECT_THAT(table.log, ::testing::Not(::testing::Contains("InternalPost")));
}

TEST_F(DataSetTest, TheWindowSizeChangesOnlyInBrowse) {
  OpenAndClearLogs();
  table.Edit();
  table.FieldByName("QTY").SetAsInteger(50);
  // The counter rises with each row GetRecord delivers. An unchanged count shows that no buffer
  // was read again, which could have overwritten the pending 50.
  const int fetches = table.fetches;
  link.SetBufferCount(5);
  EXPECT_EQ(3, table.BufferCount());
  EXPECT_EQ(fetches, table.fetches);  // no refill under the edit
  EXPECT_EQ(50, table.FieldByName("QTY").AsInteger());
  table.Post();
  // The size asked for during the edit was kept and takes effect when Post returns to browse.
  EXPECT_EQ(5, table.BufferCount());
  EXPECT_THAT(link.Rows(), ElementsAre("R01", "R02", "R03", "R04", "R05"));
  link.SetBufferCount(2);
  EXPECT_THAT(link.Rows(), ElementsAre("R01", "R02"));

  // Shrinking keeps the active row, dropping the rows after it first.
  link.SetBufferCount(5);
  table.MoveBy(4);
  ASSERT_EQ("R05", table.ActiveName());
  // R05 is the last of R01..R05, so there are no rows after it to drop. R01 to R03 go from the top
  // instead, and the active index falls from 4 to 1.
  link.SetBufferCount(2);
  EXPECT_THAT(link.Rows(), ElementsAre("R04", "R05"));
  EXPECT_EQ(1, link.ActiveRecord());
  table.MoveBy(1);
  EXPECT_THAT(link.Rows(), ElementsAre("R05", "R06"));
}

TEST_F(DataSetTest, CalculatedFieldsAreFilledPerRowAndAfterEachFieldChange) {
  // Fields added before opening turn DefaultFields off: InternalOpen then binds these instead of
  // creating its own six, and InternalClose leaves them in place. That keeps the reference held in
  // total valid.
  for (const char* name : {"NAME", "QTY"}) {
    auto field = name[0] == 'N' ? MakeField<TStringField>() : MakeField<TIntegerField>();
    field->SetFieldName(name);
    if (name[0] == 'N') field->SetSize(8);
    table.AddField(std::move(field));
  }
  auto& total = table.AddField(std::make_unique<TIntegerField>());
  total.SetFieldName("DOUBLE");
  total.SetFieldKind(fkCalculated);
  table.OnCalcFields = [](TDataSet& dataset) {
    dataset.FieldByName("DOUBLE").SetAsInteger(2 * dataset.FieldByName("QTY").AsInteger());
  };
  table.Open();
  // Five bytes are one null byte plus a four-byte integer. The field has no place in the record
  // itself, hence the field number -1.
  EXPECT_EQ(5, table.CalcFieldsSize());
  EXPECT_EQ(-1, total.FieldNo());
  EXPECT_FALSE(table.DefaultFields());
  table.MoveBy(2);
  EXPECT_EQ(6, total.AsInteger());
  EXPECT_THROW(total.SetAsInteger(1), EDatabaseError);  // only inside OnCalcFields
  table.Edit();
  // With automatic calculation on, the write runs OnCalcFields at once and gives 42. Once it is
  // turned off below, QTY becomes 1 but the total stays at 42 instead of dropping to 2.
  table.FieldByName("QTY").SetAsInteger(21);
  EXPECT_EQ(42, total.AsInteger());
  table.SetAutoCalcFields(false);
  table.FieldByName("QTY").SetAsInteger(1);
  EXPECT_EQ(42, total.AsInteger());

  // A failing handler is shown, and the fetch goes on.
  table.Cancel();
  table.OnCalcFields = [](TDataSet&) { throw EDatabaseError("calc failed"); };
  // Rows calculate when fetched, whatever the automatic setting, so the handler throws on the way
  // from R03 to R08. Each error goes to InternalHandleException, and the move still completes.
  table.MoveBy(5);
  EXPECT_EQ("R08", table.ActiveName());
  EXPECT_THAT(table.log, ::testing::Contains("shown: calc failed"));
}

TEST_F(DataSetTest, AFailedOpenClosesWhatItOpenedAndStaysInactive) {
  table.fail_open = true;
  EXPECT_THROW(table.Open(), EDatabaseError);
  EXPECT_EQ(dsInactive, table.State());
  // InternalOpen failed before marking the cursor open, yet InternalClose was called to undo
  // whatever had been done. The link was told nothing, as the log at the end shows.
  EXPECT_EQ(1, table.internal_closes);
  EXPECT_FALSE(link.Active());
  table.fail_open = false;
  table.Open();
  EXPECT_THAT(link.Rows(), ElementsAre("R01", "R02", "R03"));
  table.Close();
  EXPECT_EQ(2, table.internal_closes);
  EXPECT_THAT(link.log, ElementsAre("ActiveChanged(on)", "ActiveChanged(off)"));
}

TEST_F(DataSetTest, UpdateRecordLetsControlsCommitWithoutEcho) {
  OpenAndClearLogs();
  table.Edit();
  // Plays a control that hands over its text only when asked. The write happens inside the
  // UpdateData notification that Post sends, early enough to reach the stored row.
  link.on_update_data = [&] { table.FieldByName("NAME").SetAsString("TYPED"); };
  link.Clear();
  table.Post();
  EXPECT_EQ("TYPED", table.RowName(0));
  // A control that commits its own text should not be told to reload that same field.
  EXPECT_THAT(link.log, ::testing::Not(::testing::Contains("RecordChanged(NAME)")));
}

TEST_F(DataSetTest, LinksOfADisabledSourceGoInactive) {
  OpenAndClearLogs();
  source.SetEnabled(false);
  EXPECT_FALSE(link.Active());
  // The table itself stays open and moves. The link hears nothing of it, since its source is
  // disabled.
  table.MoveBy(1);
  EXPECT_THAT(link.log, ElementsAre("ActiveChanged(off)"));
  source.SetEnabled(true);
  EXPECT_TRUE(link.Active());
}

TEST(DataSetLifeTest, ADataSetDestroyedOpenLetsItsLinksGo) {
  // Source and link are declared outside the inner block so that they outlive the table. Its
  // destructor has to close it and clear the source's pointer, or both would refer to a dead
  // object.
  TDataSource source;
  RecordingLink link;
  link.SetDataSource(&source);
  {
    MemoryDataSet table;
    table.AddRow("A", 1);
    source.SetDataSet(&table);
    table.Open();
  }
  EXPECT_EQ(nullptr, source.DataSet());
  EXPECT_FALSE(link.Active());
  EXPECT_THAT(link.log, ElementsAre("ActiveChanged(on)", "ActiveChanged(off)"));
}

// ---- The loading bracket ---------------------------------------------------

TEST(LoadingScopeTest, ActiveTakesEffectWhenLoadingEnds) {
  MemoryDataSet table;
  table.AddRow("A", 1);
  TDataSource source;
  RecordingLink link;
  link.SetDataSource(&source);
  {
    LoadingScope loading({&table, &source});
    EXPECT_TRUE(table.InState(csReading) && table.InState(csLoading));
    // While loading, this only records the wish to be open, so the order in which properties are
    // read does not matter: the source is connected below and still hears the opening.
    table.SetActive(true);
    EXPECT_FALSE(table.Active());
    source.SetDataSet(&table);  // linked before the open
    loading.Finish();
  }
  EXPECT_TRUE(table.Active());
  EXPECT_FALSE(table.InState(csLoading) || table.InState(csReading));
  EXPECT_THAT(link.log, ElementsAre("ActiveChanged(on)"));
}

TEST(LoadingScopeTest, AFailingOpenInLoadedPropagatesAndClearsTheFlags) {
  MemoryDataSet table;
  table.fail_open = true;
  {
    LoadingScope loading({&table});
    table.SetActive(true);
    // The failed open reaches the caller of Finish, and the loading flags must be cleared all the
    // same, or the table would remain in its loading state.
    EXPECT_THROW(loading.Finish(), EDatabaseError);
  }
  EXPECT_FALSE(table.Active());
  EXPECT_EQ(0, table.ComponentState() & (csLoading | csReading));

  // Left without Finish, nothing opens.
  table.fail_open = false;
  {
    LoadingScope loading({&table});
    table.SetActive(true);
  }
  EXPECT_FALSE(table.Active());
}

TEST(LoadingScopeTest, AtDesignTimeAFailingOpenIsShownInstead) {
  MemoryDataSet table;
  table.SetDesigning(true);
  table.fail_open = true;
  LoadingScope loading({&table});
  table.SetActive(true);
  // At design time the error goes to InternalHandleException, which logs it, and Finish returns
  // normally, so one bad dataset does not stop the rest from loading.
  loading.Finish();
  EXPECT_FALSE(table.Active());
  EXPECT_THAT(table.log, ElementsAre("shown: cannot open"));
}

TEST(ComponentTest, OwnersKnowTheirComponentsAndPassOnDesigning) {
  TComponent form;
  form.SetDesigning(true);
  // The owner lists the component while the unique_ptr destroys it. Destruction must therefore
  // take it off the form's list, or the form would keep a dangling pointer.
  auto source = std::make_unique<TDataSource>(&form);
  EXPECT_EQ(&form, source->Owner());
  EXPECT_TRUE(source->InState(csDesigning));
  EXPECT_THAT(form.Components(), ElementsAre(source.get()));
  source.reset();
  EXPECT_TRUE(form.Components().empty());
}

}  // namespace
}  // namespace kx::dataset::testing
