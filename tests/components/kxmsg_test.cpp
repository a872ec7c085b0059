// The message table, its errors and warnings, the silent mode and the
// auto-halt switches.
#include "components/kxmsg.h"

#include <gtest/gtest.h>

#include "engine/common/kxcommon.h"
#include "platform/os/ui.h"
#include "support/test_support.h"

namespace kx {
namespace {

// Exercises message lookup by id, the filling of placeholders, and the difference between errors,
// which throw, and warnings, which open a box in the headless UI. Silent mode and AutoHalt are
// globals that outlive a test, so the fixture sets silent mode to off on both sides of each one.
// Boxes are counted from a snapshot of the service's list taken in SetUp, so entries already there
// do not disturb the counts.
class KxmsgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::ResetEngine();
    SilentMode(smOff);
    shown_before_ = os::HeadlessUi().shown().size();
  }
  void TearDown() override { SilentMode(smOff); }
  size_t NewBoxes() const { return os::HeadlessUi().shown().size() - shown_before_; }

  size_t shown_before_ = 0;
};

TEST_F(KxmsgTest, EveryIdOfTheTableIsThereAndNoOther) {
  std::vector<int> expected;
  for (int id = 57344; id <= 57371; ++id) expected.push_back(id);
  for (int id = 57600; id <= 57620; ++id) expected.push_back(id);
  // The three ranges give 28 + 21 + 18 = 67 ids, as 57861 is a hole in the last one. Comparing
  // whole vectors also pins the ascending order of KxMessageIds().
  for (int id = 57856; id <= 57874; ++id)
    if (id != 57861) expected.push_back(id);
  EXPECT_EQ(expected, KxMessageIds());
  for (int id : expected) EXPECT_FALSE(kxLoadStr(id).empty()) << id;
  // An unknown id yields an empty string; the probes sit at the edges of the ranges and in the
  // hole.
  for (int id : {57343, 57372, 57599, 57621, 57861, 57875}) EXPECT_EQ("", kxLoadStr(id)) << id;
}

TEST_F(KxmsgTest, TextsStandAsWritten) {
  const std::pair<int, const char*> samples[] = {
      {57344, "Error (debug)"},
      {57359, "Wrong database name (must be alphanumeric):\r\n'%s' [SetDbfName]"},
      {57364, "Database is not open"},
      {57366, "'%s()' expects field '%s' to be of type:\r\n'%s'.'%s' actually is: '%s'"},
      {57367, "User buffer size doesn't match internal DBF buffer size"},
      {57371,
       "Data for '%s' is invalid, there may be problems at runtime.\r\nPlease check if the data matches the "
       "mask you have specified."},
      {57603,
       "The first 10 characters of Name property\r\nmust be unique, since this part\r\nof the name is used as "
       "an ALIAS."},
      {57605, "FieldList.Count is <= 0 trying to create a database"},
      {57612, "Could not open index and get key expression for:\r\n'%s'\r\n Error '%s' '%s'"},
      {57620, "Lock failed [%s]"},
      {57859, "yes"},
      {57860, "no"},
      {57862, "Restore Record ?"},
      {57874, "Invalid input value.\r\nChanges in this data field will be discarded"},
  };
  for (const auto& [id, text] : samples) EXPECT_EQ(text, kxLoadStr(id)) << id;
}

TEST_F(KxmsgTest, PlaceholdersTakeTheValuesInTurn) {
  EXPECT_EQ("Lock failed [Post]", kxFmtLoadStr(57620, {"Post"}));
  EXPECT_EQ("Cannot add more than 47 indexes to the list.", kxFmtLoadStr(57363, {int64_t{47}}));
  EXPECT_EQ("'GetCField()' expects field 'AGE' to be of type:\r\n'C'.'AGE' actually is: 'N'",
            kxFmtLoadStr(57366, {"GetCField", "AGE", "C", "AGE", "N"}));
  // A doubled percent sign prints one and uses up no value, so %d still gets the 3. The %s then
  // finds no value left and prints as nothing, which leaves the trailing ", ".
  EXPECT_EQ("100% of 3, ", Format("100%% of %d, %s", {int64_t{3}}));
}

TEST_F(KxmsgTest, ErrorsAlwaysRaise) {
  // Silent mode is on here to show that it holds back warnings but not exceptions.
  SilentMode(smOn);
  try {
    KxError(57368);
    FAIL() << "no exception";
  } catch (const EKestrixError& e) {
    EXPECT_STREQ("Push/Pop stack is empty", e.what());
  }
  try {
    KxErrorFmt(57365, {"AGE", "PEOPLE"});
    FAIL() << "no exception";
  } catch (const EKestrixError& e) {
    EXPECT_STREQ("Field 'AGE' not in 'PEOPLE'", e.what());
  }
  EXPECT_EQ(0u, NewBoxes());
}

TEST_F(KxmsgTest, WarningsShowUnlessSilent) {
  EXPECT_EQ(smOff, SilentMode(smGet));
  EXPECT_EQ(smOff, SilentMode(smGet)) << "smGet changes nothing";
  KxWarningFmt(57601, {"movie.DBF"});
  KxWarningRaw("%s of %d", {"one", int64_t{2}});
  // An ASSERT, because the next lines index into the list and would read past its end if a box
  // were absent.
  ASSERT_EQ(2u, NewBoxes());
  EXPECT_EQ("Could not create 'movie.DBF'", os::HeadlessUi().shown()[shown_before_].text);
  EXPECT_EQ("one of 2", os::HeadlessUi().shown().back().text);

  // A set call returns the mode it replaces, hence smOff here and smOn at the switch back.
  EXPECT_EQ(smOff, SilentMode(smOn));
  KxWarning(57601);
  KxWarningFmt(57620, {"Post"});
  KxWarningRaw("x", {});
  EXPECT_EQ(2u, NewBoxes());
  EXPECT_EQ(smOn, SilentMode(smOff));
  KxWarning(57602);
  EXPECT_EQ("This field cannot be left empty!", os::HeadlessUi().shown().back().text);
}

TEST_F(KxmsgTest, AutoHaltSwitchesGiveThePreviousValue) {
  // The calls walk the flag from true to off, off, on, on, and so return true, false, false, true.
  // Both spellings act on the same flag.
  AutoHalt = true;
  EXPECT_TRUE(SetAutoHaltOff());
  EXPECT_FALSE(AutoHalt);
  EXPECT_FALSE(Set_AutoHalt_OFF());
  EXPECT_FALSE(SetAutoHaltOn());
  EXPECT_TRUE(AutoHalt);
  EXPECT_TRUE(Set_AutoHalt_ON());
  AutoHalt = false;
}

}  // namespace
}  // namespace kx
