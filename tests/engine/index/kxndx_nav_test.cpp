// Walking and seeking in index order on a table whose production index was
// written by another program: every tag forward and backward against that
// program's own listing (a descending numeric tag, a FOR tag, blank dates,
// runs of equal keys across nodes), seeks of present and absent keys with
// SET EXACT on and off, near seeks, and the natural order.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "engine/common/kxcommon.h"
#include "engine/index/kxndx.h"
#include "engine/index/kxndx_sema.h"
#include "engine/table/dbf4.h"
#include "index_fixture.h"
#include "support/test_support.h"

namespace kx {
namespace {

namespace fs = std::filesystem;

struct Listed {
  std::string key;
  int32_t rec = 0;
};

// The writer's listing: tag name to its keys and records in key order.
std::map<std::string, std::vector<Listed>> ReadListing() {
  std::map<std::string, std::vector<Listed>> tags;
  std::ifstream in(fs::path(KX_FIXTURES_DIR) / "third-party-mdx" / "xbase64-tags.txt");
  std::string line, tag;
  while (std::getline(in, line)) {
    if (line.rfind("#TAG ", 0) == 0) {
      tag = line.substr(5, line.find('\t') - 5);
      tags[tag];
      continue;
    }
    const size_t tab = line.rfind('\t');
    if (tab == std::string::npos || tag.empty()) continue;
    tags[tag].push_back({line.substr(0, tab), std::stoi(line.substr(tab + 1))});
  }
  return tags;
}

// Another program that makes one update of the table's index: its write
// bracket raises the semaphore's update counter.
int UpdatingPeer(const std::vector<std::string>& args) {
  test::ResetEngine();
  Use(args.at(0));
  if (DBFError != 0) return 1;
  IndexSemaphore sema;
  HandleSemafore(sema, Login);
  SemaphoreLockBracket(sema, true);
  SemaphoreLockBracket(sema, false);
  HandleSemafore(sema, Logout);
  const int code = DBFError;
  CloseDatabases();
  return code == 0 ? 0 : 2;
}
KX_TEST_CHILD("nav-updating-peer", UpdatingPeer);

class KxndxNavTest : public test::IndexUnitTest {
 protected:
  std::vector<int32_t> WalkForward() {
    std::vector<int32_t> recs;
    GoTop();
    while (!dEOF() && DBFError == 0 && recs.size() <= 2000) {
      recs.push_back(RecNo());
      Skip(1);
    }
    EXPECT_EQ(DBFError, 0) << test::EngineError();
    return recs;
  }

  std::vector<int32_t> WalkBackward() {
    std::vector<int32_t> recs;
    GoBottom();
    while (!dBOF() && !dEOF() && DBFError == 0 && recs.size() <= 2000) {
      recs.push_back(RecNo());
      Skip(-1);
    }
    EXPECT_EQ(DBFError, 0) << test::EngineError();
    return recs;
  }
};

std::vector<int32_t> Records(const std::vector<Listed>& listed) {
  std::vector<int32_t> recs;
  for (const Listed& l : listed) recs.push_back(l.rec);
  return recs;
}

TEST_F(KxndxNavTest, EveryTagWalksInTheWritersOrderBothWays) {
  const auto listing = ReadListing();
  ASSERT_EQ(listing.size(), 4u);
  OpenSample();
  for (const auto& [tag, listed] : listing) {
    SCOPED_TRACE(tag);
    ASSERT_TRUE(SetOrderToTag(tag)) << test::EngineError();
    const std::vector<int32_t> expected = Records(listed);
    EXPECT_EQ(WalkForward(), expected);
    std::vector<int32_t> backward = WalkBackward();
    std::reverse(backward.begin(), backward.end());
    EXPECT_EQ(backward, expected);
  }
  // The FOR tag holds only the flagged records; the descending tag starts
  // at the largest amount; blank dates come last in the date tag.
  EXPECT_LT(listing.at("FLAGID").size(), 1000u);
  EXPECT_EQ(listing.at("AMTDESC").front().rec, 505);
  EXPECT_EQ(listing.at("DAYTAG").back().rec, 1000);
}

TEST_F(KxndxNavTest, SkipPastEitherEndSetsTheFlagsAndComesBack) {
  OpenSample();
  ASSERT_TRUE(SetOrderToTag("NAMETAG")) << test::EngineError();
  const auto listed = ReadListing().at("NAMETAG");
  GoBottom();
  EXPECT_EQ(RecNo(), listed.back().rec);
  Skip(1);
  EXPECT_TRUE(dEOF());
  EXPECT_EQ(RecNo(), RecCount() + 1);
  Skip(-1);
  EXPECT_FALSE(dEOF());
  EXPECT_EQ(RecNo(), listed.back().rec);
  GoTop();
  Skip(-1);
  EXPECT_TRUE(dBOF());
  EXPECT_EQ(RecNo(), listed.front().rec);
  Skip(3);
  EXPECT_EQ(RecNo(), listed[3].rec);
  // Go puts the cursor on the record, and skipping goes on from there.
  Go(listed[500].rec);
  Skip(1);
  EXPECT_EQ(RecNo(), listed[501].rec);
  Skip(-2);
  EXPECT_EQ(RecNo(), listed[499].rec);
  EXPECT_EQ(DBFError, 0) << test::EngineError();
}

TEST_F(KxndxNavTest, ChangingTheOrderKeepsTheRecordAndSkipsInTheNewOrder) {
  OpenSample();
  const auto listing = ReadListing();
  const auto& names = listing.at("NAMETAG");
  const auto& amounts = listing.at("AMTDESC");
  ASSERT_TRUE(SetOrderToTag("AMTDESC")) << test::EngineError();
  Go(amounts[10].rec);
  ASSERT_TRUE(SetOrderToTag("NAMETAG")) << test::EngineError();
  EXPECT_EQ(RecNo(), amounts[10].rec);
  const auto at = std::find_if(names.begin(), names.end(), [&](const Listed& l) { return l.rec == amounts[10].rec; });
  ASSERT_NE(at, names.end());
  Skip(1);
  ASSERT_NE(at + 1, names.end());
  EXPECT_EQ(RecNo(), (at + 1)->rec);
  ASSERT_TRUE(SetOrderToTag("AMTDESC")) << test::EngineError();
  Skip(-1);
  const auto back =
      std::find_if(amounts.begin(), amounts.end(), [&](const Listed& l) { return l.rec == (at + 1)->rec; });
  ASSERT_NE(back, amounts.begin());
  EXPECT_EQ(RecNo(), (back - 1)->rec);
}

TEST_F(KxndxNavTest, FindSeeksPresentAndAbsentKeysOfEveryKeyType) {
  OpenSample();
  struct Case {
    const char* tag;
    const char* text;
    bool found;
    int32_t rec;  // when found
  };
  const Case cases[] = {
      {"NAMETAG", "AAGWWIK", true, 610},  {"NAMETAG", "AAG", true, 610},  // a prefix with EXACT off
      {"NAMETAG", "DUP", true, 50},                                       // the first of equal keys
      {"NAMETAG", "ZZZZ", false, 0},      {"NAMETAG", "AAH", false, 0},       {"AMTDESC", "9946.81", true, 757},
      {"AMTDESC", "9990.94", true, 505},  {"AMTDESC", "1.234", false, 0},     {"FLAGID", "6", true, 6},
      {"FLAGID", "7", false, 0},          {"DAYTAG", "01/05/1990", true, 60}, {"DAYTAG", "01/01/1990", true, 420},
      {"DAYTAG", "01/02/1990", false, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.tag) + " " + k.text);
    ASSERT_TRUE(SetOrderToTag(k.tag)) << test::EngineError();
    Find(k.text);
    EXPECT_EQ(DBFError, 0) << test::EngineError();
    EXPECT_EQ(Found, k.found);
    EXPECT_EQ(*IndexRoutines.FoundPtr, k.found);
    if (k.found) {
      EXPECT_EQ(RecNo(), k.rec);
      EXPECT_FALSE(dEOF());
      // The cursor stands on the record: the next skip follows the tag.
      Skip(1);
      EXPECT_EQ(DBFError, 0) << test::EngineError();
    } else {
      EXPECT_TRUE(dEOF());
      EXPECT_EQ(RecNo(), RecCount() + 1);
    }
  }
}

TEST_F(KxndxNavTest, ExactNeedsTheWholeKey) {
  OpenSample();
  ASSERT_TRUE(SetOrderToTag("NAMETAG")) << test::EngineError();
  Set_Exact_On();
  Find("AAG");
  EXPECT_FALSE(Found);
  EXPECT_TRUE(dEOF());
  Find("AAGWWIK");
  EXPECT_TRUE(Found);
  EXPECT_EQ(RecNo(), 610);
  Set_Exact_Off();
  Find("AAG");
  EXPECT_TRUE(Found);
  EXPECT_EQ(RecNo(), 610);
}

TEST_F(KxndxNavTest, FindNearStaysOnTheNextKeyOrTheLastRecord) {
  OpenSample();
  ASSERT_TRUE(SetOrderToTag("NAMETAG")) << test::EngineError();
  const auto listed = ReadListing().at("NAMETAG");
  FindNear("AAH");
  EXPECT_FALSE(Found);
  EXPECT_EQ(RecNo(), 233);  // AASAXWB follows AAGWWIK
  EXPECT_FALSE(dEOF());
  Skip(1);
  EXPECT_EQ(RecNo(), listed[2].rec);
  FindNear("ZZZZ");
  EXPECT_FALSE(Found);
  EXPECT_EQ(RecNo(), listed.back().rec);
  EXPECT_TRUE(IndexRoutines.IndexEOF());
  Set_Exact_On();
  FindNear("AAG");  // near seeks ignore EXACT
  EXPECT_TRUE(Found);
  EXPECT_EQ(RecNo(), 610);
  EXPECT_TRUE(ExactOn);
}

TEST_F(KxndxNavTest, NaturalOrderWalksPhysicallyAndRefusesFind) {
  OpenSample();
  Set_Order_To(0);
  GoTop();
  EXPECT_EQ(RecNo(), 1);
  Skip(1);
  EXPECT_EQ(RecNo(), 2);
  GoBottom();
  EXPECT_EQ(RecNo(), RecCount());
  Find("AAG");
  EXPECT_EQ(DBFError, 254);
  EXPECT_EQ(RecNo(), RecCount());
  EXPECT_FALSE(Found);
}

TEST_F(KxndxNavTest, RecordOutsideTheForConditionPutsTheTagPastTheEnd) {
  OpenSample();
  ASSERT_TRUE(SetOrderToTag("FLAGID")) << test::EngineError();
  Go(7);  // ID 7 is not flagged
  EXPECT_EQ(DBFError, 0) << test::EngineError();
  EXPECT_TRUE(IndexRoutines.IndexEOF());
}

TEST_F(KxndxNavTest, FindWithoutAnIndexIsTheNotOpenError) {
  const fs::path from = fs::path(KX_FIXTURES_DIR) / "third-party-mdx";
  for (const char* name : {"SAMPLE.DBF", "SAMPLE.DBT"}) fs::copy_file(from / name, dir_.File(name));
  Use(dir_.File("SAMPLE.DBF"));
  ASSERT_EQ(DBFError, 0) << test::EngineError();
  Find("X");
  EXPECT_EQ(DBFError, 221);
  EXPECT_NE(ErrorMessage.find("[Find]"), std::string::npos);
}

// Record 610 holds the only name starting "AAG".
bool HideRecord610() { return RecNo() != 610; }

TEST_F(KxndxNavTest, HiddenRecordsArePassedOverByTopAndFind) {
  OpenSample();
  ASSERT_TRUE(SetOrderToTag("NAMETAG")) << test::EngineError();
  CurrentWorkArea()->FilterRoutine = &HideRecord610;
  GoTop();
  EXPECT_EQ(RecNo(), 233);
  Find("AAG");  // only the hidden record matches
  EXPECT_FALSE(Found);
  EXPECT_TRUE(dEOF());
  Find("AA");
  EXPECT_TRUE(Found);
  EXPECT_EQ(RecNo(), 233);
  CurrentWorkArea()->FilterRoutine = nullptr;
}

TEST_F(KxndxNavTest, SlotsAtTheEndsAndTheReadBracket) {
  OpenSample();
  ASSERT_TRUE(SetOrderToTag("AMTDESC")) << test::EngineError();
  const auto listed = ReadListing().at("AMTDESC");
  EXPECT_EQ(IndexRoutines.TopIndexRec(), listed.front().rec);
  EXPECT_EQ(IndexRoutines.BottomIndexRec(), listed.back().rec);
  // Past the last key: EOF, and the last record number again.
  EXPECT_EQ(IndexRoutines.NextIndexRec(), listed.back().rec);
  EXPECT_TRUE(IndexRoutines.IndexEOF());
  EXPECT_EQ(IndexRoutines.NextIndexRec(), listed.back().rec);
  EXPECT_TRUE(IndexRoutines.IndexEOF());
  EXPECT_EQ(IndexRoutines.PriorIndexRec(), listed.back().rec);
  EXPECT_FALSE(IndexRoutines.IndexEOF());
  EXPECT_EQ(IndexRoutines.PriorIndexRec(), listed[listed.size() - 2].rec);
  // Before the first key: BOF, staying on the first record.
  EXPECT_EQ(IndexRoutines.TopIndexRec(), listed.front().rec);
  EXPECT_EQ(IndexRoutines.PriorIndexRec(), listed.front().rec);
  EXPECT_TRUE(IndexRoutines.IndexBOF());
  EXPECT_EQ(IndexRoutines.PriorIndexRec(), listed.front().rec);
  IndexSemaphore& sema = CurrentWorkArea()->Mdx->Semaphore;
  EXPECT_EQ(sema.ReadBrackets, 0);
  IndexRoutines.SetReadSemaphoreProc(true);
  EXPECT_EQ(sema.ReadBrackets, 1);
  IndexRoutines.SetReadSemaphoreProc(false);
  EXPECT_EQ(sema.ReadBrackets, 0);
  GoTop();
  Skip(5);
  Find("9946.81");
  EXPECT_EQ(sema.ReadBrackets, 0);
  EXPECT_EQ(DBFError, 0) << test::EngineError();
}

TEST_F(KxndxNavTest, AnotherProgramsUpdateIsNoticedAndTheWalkGoesOn) {
  OpenSample();
  ASSERT_TRUE(SetOrderToTag("NAMETAG")) << test::EngineError();
  const auto listed = ReadListing().at("NAMETAG");
  GoTop();
  Skip(9);
  ASSERT_EQ(RecNo(), listed[9].rec);
  IndexSemaphore& sema = CurrentWorkArea()->Mdx->Semaphore;
  // The table is opened shared: its index must take part in the semaphore.
  ASSERT_TRUE(sema.LoggedIn);
  const uint16_t seen = sema.LastSeenUpdate;
  const test::RunResult peer = test::Run(test::ChildArgv("nav-updating-peer", {dir_.File("SAMPLE.DBF")}));
  ASSERT_EQ(peer.status, 0) << peer.err;
  Skip(1);
  EXPECT_EQ(DBFError, 0) << test::EngineError();
  EXPECT_NE(sema.LastSeenUpdate, seen);
  EXPECT_EQ(RecNo(), listed[10].rec);
  Skip(-2);
  EXPECT_EQ(RecNo(), listed[8].rec);
}

// Two areas with the same index file each keep their own place while
// they are skipped in turn.
TEST_F(KxndxNavTest, TwoAreasSkipAlternatelyFromTheirOwnPlaces) {
  OpenSample();
  const auto listing = ReadListing();
  ASSERT_TRUE(SetOrderToTag("NAMETAG")) << test::EngineError();
  Select(2);
  Use(dir_.File("SAMPLE.DBF") + " ALIAS SECOND");
  ASSERT_EQ(DBFError, 0) << "a shared table opens in a second area: " << test::EngineError();
  ASSERT_TRUE(SetIndexTo(""));
  ASSERT_TRUE(SetOrderToTag("AMTDESC")) << test::EngineError();
  GoTop();
  Select(1);
  GoTop();
  for (size_t i = 1; i < 200; ++i) {
    Select(1);
    Skip(1);
    EXPECT_EQ(RecNo(), listing.at("NAMETAG")[i].rec);
    Select(2);
    Skip(1);
    EXPECT_EQ(RecNo(), listing.at("AMTDESC")[i].rec);
  }
}

}  // namespace
}  // namespace kx
