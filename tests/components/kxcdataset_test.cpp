// The command dataset over real table files: typed field access and its
// refusals, while scopes, locating, deleting under hidden deleted records,
// evaluation and the read-only switch.
#include "components/kxcdataset.h"

#include <gtest/gtest.h>

#include <cstring>

#include "components/kxmsg.h"
#include "engine/datetime/timedate.h"
#include "engine/expr/kxparser.h"
#include "engine/table/dbf4_filters.h"
#include "kx_test_dataset.h"

namespace kx::test {
namespace {

using CommandDataSet = TableDataSetOf<TKxCDataSet>;

// Runs the command dataset's typed and record commands against a three-record table and checks
// them three ways: the returned value, the engine's global DBFError and ErrorMessage, and the
// bytes in the file. Each test gets a fresh table with the dataset open on record 1. Engine
// functions such as RLock and FieldAddress work on whichever area is selected, so tests that call
// them directly select the dataset's area first. The dataset's own methods need no such step.
class CommandDataSetTest : public KxDataSetTest {
 protected:
  void SetUp() override {
    KxDataSetTest::SetUp();
    path_ = dir_.File("stock.dbf");
    MakeTable(path_,
              {{"NAME", 'C', 8, 0},
               {"QTY", 'N', 4, 0},
               {"PRICE", 'N', 10, 2},
               {"OK", 'L', 1, 0},
               {"BORN", 'D', 8, 0},
               {"NOTE", 'M', 10, 0}},
              {{"Apple", "10", "1.50", "Y", DTOC("20150301")},
               {"Banana", "20", "2.25", "N", DTOC("20010101")},
               {"Cherry", "30", "3.00", "Y", DTOC("19991231")}});
    table_ = std::make_unique<CommandDataSet>(path_);
    table_->Open();
    ASSERT_TRUE(table_->Active());
  }
  // The dataset goes first, since its destructor closes the table and that needs the engine's work
  // areas still in place. The base fixture resets them afterwards.
  void TearDown() override {
    table_.reset();
    KxDataSetTest::TearDown();
  }
  std::string path_;
  std::unique_ptr<CommandDataSet> table_;
};

TEST_F(CommandDataSetTest, EachTypeLetterAcceptsOnlyItsFields) {
  struct Case {
    char letter;
    const char* accepted;  // the fields of the table it takes
  };
  // N takes a number without decimals and R one with decimals, so QTY and PRICE never pass for
  // each other. E takes both kinds and X takes any field.
  const Case cases[] = {{'C', "NAME"}, {'N', "QTY"},  {'R', "PRICE"},     {'L', "OK"},
                        {'D', "BORN"}, {'M', "NOTE"}, {'E', "QTY PRICE"}, {'X', "NAME QTY PRICE OK BORN NOTE"}};
  const char* fields[] = {"NAME", "QTY", "PRICE", "OK", "BORN", "NOTE"};
  for (const Case& c : cases) {
    for (int i = 0; i < 6; ++i) {
      // Both strings are padded with blanks so that a whole name has to match: " QTY PRICE "
      // contains " QTY ", but a mere part of a name would not count.
      const bool want =
          (" " + std::string(c.accepted) + " ").find(" " + std::string(fields[i]) + " ") != std::string::npos;
      // A refused probe leaves 220 behind. Clearing it makes the value checked below belong to
      // this probe alone.
      DBFError = 0;
      const int n = table_->SelectAndGetFNo("Probe", fields[i], c.letter);
      // The result is the 1-based field number, with 0 for a refusal: N on QTY gives 2, N on PRICE
      // gives 0.
      EXPECT_EQ(want ? i + 1 : 0, n) << c.letter << " on " << fields[i];
      EXPECT_EQ(want ? 0 : 220, DBFError) << c.letter << " on " << fields[i];
    }
  }
}

TEST_F(CommandDataSetTest, AWrongTypeOrNameIsRefusedWithItsMessageAndAnEmptyValue) {
  // Field names are found in either case, and the message repeats the name as the caller wrote it.
  // PRICE is found here but refused for its two decimals.
  EXPECT_EQ(0, table_->GetLongField("price"));
  EXPECT_EQ(220, DBFError);
  EXPECT_EQ(
      "'GetLongField()' expects field 'price' to be of type:\r\n'numeric, without decimals'.'price' "
      "actually is: 'Numeric, width: 10 decimals: 2'",
      ErrorMessage);

  EXPECT_EQ(0.0, table_->GetRealField("NAME"));
  EXPECT_EQ(
      "'GetRealField()' expects field 'NAME' to be of type:\r\n'numeric, with decimals'.'NAME' actually "
      "is: 'Character'",
      ErrorMessage);

  // An unknown name gives the same code 220 as a wrong type, so the two can be told apart by the
  // message and not by the code.
  EXPECT_EQ("", table_->GetCField("COLOUR"));
  EXPECT_EQ(220, DBFError);
  EXPECT_EQ("Field 'COLOUR' not in '" + table_->DBF() + "' [GetCField]", ErrorMessage);

  // The extended value is a number's: any other field is refused.
  EXPECT_EQ(0.0L, table_->GetExtField("OK"));
  EXPECT_EQ("'GetExtField()' expects field 'OK' to be of type:\r\n'numeric'.'OK' actually is: 'Logical'", ErrorMessage);
}

TEST_F(CommandDataSetTest, TypedGettersReadTheCurrentRecord) {
  table_->Next();
  // Text comes back with its padding, here two blanks to fill the eight characters. Callers that
  // compare names must trim or pad.
  EXPECT_EQ("Banana  ", table_->GetCField("name"));
  EXPECT_EQ(20, table_->GetLongField("QTY"));
  EXPECT_DOUBLE_EQ(2.25, table_->GetRealField("PRICE"));
  EXPECT_FALSE(table_->GetLField("OK"));
  EXPECT_EQ(DTOC("20010101"), table_->GetDField("BORN"));
  EXPECT_EQ(20.0L, table_->GetExtField("QTY"));
  EXPECT_EQ(2.25L, table_->GetExtField("PRICE"));
  EXPECT_EQ("Banana  ", table_->GetField("NAME"));
  EXPECT_EQ(0, DBFError) << EngineError();
}

TEST_F(CommandDataSetTest, TypedSettersLeaveAnEditThatThePostStores) {
  // The setter puts the dataset into edit state by itself and cuts the ten letters to the field's
  // eight.
  table_->SetCField("NAME", "Elderberry");
  EXPECT_EQ(dataset::dsEdit, table_->State());
  EXPECT_EQ("Elderber", table_->FieldByName("NAME").AsString());
  table_->SetLongField("QTY", 77);
  table_->SetRealField("PRICE", 12.5);
  table_->SetLField("OK", false);
  table_->SetDField("BORN", DTOC("20150615"));
  table_->Post();
  ASSERT_EQ(0, DBFError) << EngineError();

  const std::string stored = StoredRecord(path_, 1);
  // The 32 bytes are the deleted flag (1), NAME (8), QTY (4), PRICE (10), OK (1) and BORN (8). The
  // memo reference that follows is left out.
  EXPECT_EQ(" Elderber  77     12.50F20150615", stored.substr(0, 32));

  table_->SetExtField("QTY", 88.0L);
  table_->SetExtField("PRICE", 0.75L);
  table_->Post();
  // Offset 9 is just past the flag and NAME, and 14 bytes cover QTY and PRICE.
  EXPECT_EQ("  88      0.75", StoredRecord(path_, 1).substr(9, 14));
}

TEST_F(CommandDataSetTest, ARefusedSetterWritesNothing) {
  table_->SetLongField("PRICE", 5);
  EXPECT_EQ(220, DBFError);
  // The type is checked before an edit begins, so a refusal leaves no half-open edit to cancel.
  EXPECT_EQ(dataset::dsBrowse, table_->State());
  EXPECT_DOUBLE_EQ(1.5, table_->GetRealField("PRICE"));
}

TEST_F(CommandDataSetTest, WithoutItsAreaADataSetLeavesAnotherTableAlone) {
  CommandDataSet closed(path_, "Closed");
  // FieldAddress reads the selected area, so the open table is chosen before its bytes are saved
  // for the comparison at the end.
  Select(table_->WorkArea());
  const std::string before(reinterpret_cast<const char*>(FieldAddress(1)), 9);
  closed.SetCField("NAME", "Wrong");
  EXPECT_EQ(1103, DBFError);
  closed.ReplaceRec();
  closed.DeleteRec();
  EXPECT_EQ("", closed.GetCField("NAME"));
  EXPECT_EQ(0, closed.RecCount());
  Select(table_->WorkArea());
  EXPECT_EQ(before, std::string(reinterpret_cast<const char*>(FieldAddress(1)), 9));
  EXPECT_EQ(StoredRecord(path_, 1)[0], ' ');
  EXPECT_EQ(3, RecCount());
}

TEST_F(CommandDataSetTest, AWhileScopeOutsideTheCurrentRecordIsNotKept) {
  // The current record must satisfy the condition. Record 1 has QTY 10, so "QTY > 15" is refused
  // and no scope stays on, although records 2 and 3 would fit.
  table_->SetWhileTo("QTY > 15");
  EXPECT_EQ(1103, DBFError);
  EXPECT_EQ("Could not set while. Record is not in WHILE range.", ErrorMessage);
  EXPECT_FALSE(table_->IsWhileOn());

  table_->SetWhileTo("QTY < 25");
  EXPECT_EQ(0, DBFError) << EngineError();
  EXPECT_TRUE(table_->IsWhileOn());
  table_->GoBottom();
  EXPECT_EQ("Banana  ", table_->GetCField("NAME"));
  // Skip returns the steps really taken. From record 2 the scope has one record above it, so -5
  // gives -1 and sets the beginning flag.
  EXPECT_EQ(-1, table_->Skip(-5));
  EXPECT_TRUE(table_->dBOF());
}

TEST_F(CommandDataSetTest, ALocateThatFindsNothingEndsOnTheLastRecord) {
  // LocateRec takes the value in native form: text led by its length byte, and a 32-bit integer
  // for a number without decimals.
  const uint8_t cherry[] = {6, 'C', 'h', 'e', 'r', 'r', 'y'};
  table_->LocateRec("NAME", cherry);
  EXPECT_EQ(3, table_->RecNo());
  // Going back to the top first shows that the failed search itself moved to record 3, and that it
  // was not left there by the earlier hit.
  table_->GoTop();
  const int32_t forty = 40;
  table_->LocateRec("QTY", &forty);
  EXPECT_EQ(3, table_->RecNo());
  EXPECT_EQ("Cherry  ", table_->GetCField("NAME"));

  // Without a partial key the value must fill the field as it is stored.
  EXPECT_TRUE(table_->Locate("NAME", "banana  ", dataset::loCaseInsensitive));
  EXPECT_EQ(2, table_->RecNo());
  EXPECT_FALSE(table_->Locate("NAME", "banana  ", 0));
  EXPECT_TRUE(table_->Locate("NAME", "App", dataset::loPartialKey));
  EXPECT_EQ(1, table_->RecNo());
  // One matching pair is enough: no NAME is "Nothing", yet QTY 30 finds record 3.
  EXPECT_TRUE(table_->Locate("NAME;QTY", "Nothing;30", 0));
  EXPECT_EQ(3, table_->RecNo());
}

TEST_F(CommandDataSetTest, ADeletedRecordLeavesTheGridWhenDeletedRecordsAreHidden) {
  table_->SetHideDeletedRecs(true);
  table_->Next();
  ASSERT_TRUE(table_->Active());
  // RLock locks in the selected area, so the dataset's area has to be chosen before it.
  Select(table_->WorkArea());
  ASSERT_TRUE(RLock());
  table_->DeleteRec();
  ASSERT_EQ(0, DBFError) << EngineError();
  EXPECT_EQ('*', StoredRecord(path_, 2)[0]);
  // The cursor has to leave the record it just deleted, because a hidden record cannot stay
  // current.
  EXPECT_NE(2, table_->RecNo());
  table_->GoTop();
  std::vector<std::string> seen;
  while (!table_->dEOF()) {
    seen.push_back(TrimAll(table_->GetCField("NAME")));
    table_->Skip(1);
  }
  EXPECT_EQ((std::vector<std::string>{"Apple", "Cherry"}), seen);
}

TEST_F(CommandDataSetTest, EvaluateWorksOnTheRecordTheUserSees) {
  table_->Next();
  table_->Next();
  EXPECT_EQ("Cherry", TrimAll(table_->Evaluate("NAME")));
  EXPECT_EQ("60.00", TrimAll(table_->Evaluate("QTY*2")));
  EXPECT_FALSE(iEvaluateCall);
  EXPECT_TRUE(table_->ValidLogicalExpr("QTY > 1"));
  // "QTY + 1" yields a number, so it is refused as a condition.
  EXPECT_FALSE(table_->ValidLogicalExpr("QTY + 1"));
  // The sum covers the whole table, 10 + 20 + 30, although the cursor stands on the last record.
  EXPECT_DOUBLE_EQ(60, table_->Sum("QTY"));
}

TEST_F(CommandDataSetTest, TheUserPointerNeedsTheNativeRecordsSize) {
  void* pointer = nullptr;
  // A size that differs from the native record's leaves the caller's pointer untouched. With the
  // right size it receives the address of the native record.
  table_->AssignUserPointer(pointer, 3);
  EXPECT_EQ(266, DBFError);
  EXPECT_EQ("User buffer size doesn't match internal DBF buffer size [Table1.AssignUserPointer()] for " + table_->DBF(),
            ErrorMessage);
  EXPECT_EQ(nullptr, pointer);
  Select(table_->WorkArea());
  table_->AssignUserPointer(pointer, CurrentWorkArea()->UserBufferSize);
  EXPECT_EQ(table_->FieldAddress(0), pointer);
}

TEST_F(CommandDataSetTest, AReadOnlyDataSetRefusesAnEdit) {
  table_->SetReadOnly(true);
  EXPECT_FALSE(table_->CanModify());
  EXPECT_THROW(table_->Edit(), std::exception);
  table_->SetReadOnly(false);
  EXPECT_TRUE(table_->CanModify());
}

TEST_F(CommandDataSetTest, AppendBlankAndCountFollowTheTable) {
  Select(table_->WorkArea());
  ASSERT_TRUE(ALock());
  table_->AppendBlank();
  Unlock();
  ASSERT_EQ(0, DBFError) << EngineError();
  EXPECT_EQ(4, table_->RecCount());
  EXPECT_EQ(4, table_->RecNo());
  const uint8_t yes = 1;
  // Apple and Cherry hold Y. The blank record just appended does not count as true.
  EXPECT_EQ(2, table_->Count("OK", &yes));
  EXPECT_EQ("NAME", table_->Field(1));
  EXPECT_EQ(6, table_->FieldCount());
  EXPECT_EQ('N', table_->FieldType(3));
  EXPECT_EQ(2, table_->FieldDec(3));
  EXPECT_EQ(3, table_->FieldNo("price"));
}

TEST_F(CommandDataSetTest, RecordsGoOutAndComeBackThroughEveryTransfer) {
  table_->Edit();
  table_->SetCField("NAME", "Pending");
  // The copy is made in the middle of an edit on purpose: the edit state must survive it.
  table_->CopyStruTo(dir_.File("copy.dbf"));
  EXPECT_EQ(dataset::dsEdit, table_->State()) << "a structure copy leaves the controls alone";
  table_->Cancel();
  table_->CopyTo(dir_.File("whole.dbf"), nullptr);
  // The text copies start at the current record.
  table_->GoTop();
  table_->CopyToSDF(dir_.File("fixed.txt"));
  // The engine's own GoTop and CopyToDelimited follow, so the source area is selected and rewound
  // after the fixed-width copy has read through it.
  Select(table_->WorkArea());
  GoTop();
  ASSERT_EQ(3, CopyToDelimited(dir_.File("comma.txt"))) << EngineError();
  ASSERT_EQ(0, DBFError) << EngineError();

  CommandDataSet copy(dir_.File("copy.dbf"), "Copy");
  copy.Open();
  ASSERT_TRUE(copy.Active()) << EngineError();
  EXPECT_EQ(0, copy.RecCount());
  Select(copy.WorkArea());
  ASSERT_TRUE(FLock());
  copy.AppendFrom(dir_.File("whole.dbf"));
  copy.AppendFromSDF(dir_.File("fixed.txt"), nullptr);
  EXPECT_EQ(3, copy.AppendFromDelimited(dir_.File("comma.txt")));
  ASSERT_EQ(0, DBFError) << EngineError();
  // Three records arrive from each of the table, the fixed-width text and the delimited text.
  EXPECT_EQ(9, copy.RecCount());
  EXPECT_EQ(9, copy.RecordCount()) << "the controls see the appended records";
  for (int n = 1; n <= 9; ++n) {
    // The source record repeats every three: n = 5 gives 4 % 3 + 1 = 2, Banana. The first 32 bytes
    // stop short of the memo reference.
    EXPECT_EQ(StoredRecord(path_, (n - 1) % 3 + 1).substr(0, 32), StoredRecord(dir_.File("copy.dbf"), n).substr(0, 32))
        << "record " << n;
  }
}

}  // namespace
}  // namespace kx::test
