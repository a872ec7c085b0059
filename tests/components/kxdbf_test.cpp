// The table component over real files: a missing table made from its field
// list, the production index kept or built at open, the orders of its tags,
// and every change written under a lock another program may hold.
#include "components/kxdbf.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "components/kxmsg.h"
#include "engine/common/kxutils.h"
#include "engine/datetime/timedate.h"
#include "engine/table/dbf4_locks.h"
#include "kx_test_dataset.h"
#include "platform/os/file_faults_internal.h"
#include "support/second_program.h"

namespace kx::test {
namespace {

// Each line gives name, type, length and decimals. Open builds a missing table from them, and
// DefineFieldRecord checks them one at a time.
const std::vector<std::string> kMovieFields = {"title, C, 20, 0",  "year, N, 4, 0",    "color, L, 1, 0",
                                               "runtime, N, 3, 0", "stars, C, 50, 0",  "director, C, 20, 0",
                                               "plot, M, 10, 0",   "premiere, D, 8, 0"};
// Lines go in pairs: a tag with its name, two flags and key, then its FOR condition, blank for
// none. The first flag is T for a descending tag, which is why RUNTIME lists the longest film
// first.
const std::vector<std::string> kMovieTags = {"TITLETAG,F,F,title",  "", "STARS,F,F,Stars",       "",
                                             "RUNTIME,T,F,runtime", "", "PREMIERE,F,F,premiere", ""};

class KxDbfTest : public KxDataSetTest {
 protected:
  void SetUp() override {
    KxDataSetTest::SetUp();
    // The headless UI keeps its messages from one test to the next, so this mark separates earlier
    // ones from those of the running test.
    shown_before_ = os::HeadlessUi().shown().size();
  }
  // Reading does not move the mark, so a second call returns the same texts again plus the newer
  // ones. Tests that loop over cases set shown_before_ anew for each case.
  std::vector<std::string> NewWarnings() const {
    std::vector<std::string> texts;
    const auto& shown = os::HeadlessUi().shown();
    for (size_t i = shown_before_; i < shown.size(); ++i) texts.push_back(shown[i].text);
    return texts;
  }
  // A movie component as the demonstration's form stores it.
  void Configure(TKxDbf& movie, TCreateIndexType policy = ciAlways) {
    movie.SetName("KxDbf1");
    for (const auto& line : kMovieFields) movie.DbfFields().Add(line);
    movie.SetDbfFileName(dir_.File("movie.DBF"));
    movie.SetCreateIndex(policy);
    for (const auto& line : kMovieTags) movie.IndexList().Add(line);
  }
  void AddMovie(TKxDbf& movie, const std::string& title, int runtime, const std::string& stars,
                const std::string& premiere) {
    movie.Append();
    // Callers give the date as year, month and day digits. DTOC turns it into the date text that
    // the field's SetAsString reads.
    movie.FieldByName("premiere").SetAsString(DTOC(premiere));
    movie.FieldByName("title").SetAsString(title);
    movie.FieldByName("runtime").SetAsInteger(runtime);
    movie.FieldByName("stars").SetAsString(stars);
    movie.Post();
  }
  // The walk follows the order in force and leaves the table at its end, so a caller that needs a
  // certain record must move there again.
  std::vector<std::string> Titles(TKxDbf& movie) {
    std::vector<std::string> titles;
    for (movie.First(); !movie.Eof(); movie.Next()) titles.push_back(movie.FieldByName("title").AsString());
    return titles;
  }
  size_t shown_before_ = 0;
};

// The current folder for the life of the object, as the demonstration
// runs in the folder of its relative table name.
class InFolder {
 public:
  // The member before_ gets its value from its own initializer, which runs ahead of this body, so
  // it holds the old folder by the time the change is made.
  explicit InFolder(const std::filesystem::path& folder) { std::filesystem::current_path(folder); }
  ~InFolder() { std::filesystem::current_path(before_); }
  // A copy would set the folder back a second time when it ended, so copying is ruled out.
  InFolder(const InFolder&) = delete;
  InFolder& operator=(const InFolder&) = delete;

 private:
  std::filesystem::path before_ = std::filesystem::current_path();
};

TEST_F(KxDbfTest, AMissingMovieTableIsMadeWithItsMemoAndFourTagsInEveryOrder) {
  os::HeadlessUi().ForgetWindows();
  {
    // Declared ahead of the table and so destroyed after it: the relative file name keeps its
    // meaning until the table has closed.
    InFolder in_folder(dir_.path());
    TKxDbf movie;
    Configure(movie);
    movie.SetDbfFileName("movie.DBF");
    movie.Open();
    ASSERT_TRUE(movie.Active()) << EngineError();
    EXPECT_TRUE(std::filesystem::exists(dir_.File("movie.DBT")));
    EXPECT_TRUE(std::filesystem::exists(dir_.File("movie.MDX")));
    EXPECT_EQ(4, movie.TagCount());
    EXPECT_EQ("TITLETAG", movie.CurrentTag());
    // One byte for the deletion mark and 116 for the fields: 20 + 4 + 1 + 3 + 50 + 20 + 10 + 8.
    EXPECT_EQ(117, movie.RecSize());
    AddMovie(movie, "Casablanca", 102, "Bogart", "19791126");
    AddMovie(movie, "Alien", 117, "Weaver", "19990525");
    AddMovie(movie, "Brazil", 142, "Pryce", "19850220");
    ASSERT_EQ(0, DBFError) << EngineError();

    // The films were added in none of these orders except by date and star, so TITLETAG and
    // RUNTIME show that the tag and not the record number decides. RUNTIME is the descending one:
    // 142, 117, 102.
    const std::vector<std::pair<std::string, std::vector<std::string>>> orders = {
        {"TITLETAG", {"Alien", "Brazil", "Casablanca"}},
        {"STARS", {"Casablanca", "Brazil", "Alien"}},
        {"RUNTIME", {"Brazil", "Alien", "Casablanca"}},
        {"PREMIERE", {"Casablanca", "Brazil", "Alien"}}};
    for (const auto& [tag, want] : orders) {
      EXPECT_TRUE(movie.SetOrderToTag(tag));
      EXPECT_EQ(want, Titles(movie)) << tag;
    }
    // With an order the key is sought in the controlling tag, whatever the fields.
    ASSERT_TRUE(movie.SetOrderToTag("TITLETAG"));
    EXPECT_TRUE(movie.Locate("stars", "Braz", dataset::loPartialKey));
    EXPECT_EQ("Brazil", movie.FieldByName("title").AsString());
    // Without a partial key the whole key must match: the tag pads the text
    // with blanks, the scan without an order wants the field as stored.
    EXPECT_FALSE(movie.Locate("title", "Ali", 0));
    EXPECT_TRUE(movie.Locate("title", "Alien", 0));
    EXPECT_EQ("Alien", movie.FieldByName("title").AsString());
    // Order 0 means no tag, so Locate now scans the records and compares the field named in the
    // call. Alien was added second and is record 2.
    movie.SetOrderTo(0);
    EXPECT_TRUE(movie.Locate("title", "alien", dataset::loCaseInsensitive | dataset::loPartialKey));
    EXPECT_EQ(2, movie.RecNo());
    EXPECT_FALSE(movie.Locate("title", "Alien", 0));
    movie.First();
    // The title field is 20 wide, so the stored value is the 5 letters and 15 blanks. Without a
    // partial key the scan accepts just that.
    EXPECT_TRUE(movie.Locate("title", "Alien" + std::string(15, ' '), 0));
    EXPECT_EQ(2, movie.RecNo());
  }
  const auto& windows = os::HeadlessUi().windows();
  ASSERT_EQ(1u, windows.size());
  EXPECT_EQ("Indexing movie.MDX...", windows[0].layout.caption);
  EXPECT_TRUE(windows[0].destroyed);
  // The bar as opened, then one text a step: a hundred for the four tags,
  // the bar running down once.
  ASSERT_EQ(1u + 100, windows[0].texts.size());
  EXPECT_EQ(std::string(100, '|'), windows[0].texts.front());
  // Each step takes one mark off the bar: text 0 has 100 marks, so text 99 has 100 - 99 = 1.
  EXPECT_EQ(std::string(1, '|'), windows[0].texts[99]);
}

TEST_F(KxDbfTest, TheStoredFormOpensOnceItIsRead) {
  TKxDbf movie;
  // The defaults are checked on a fresh component, since a stored form relies on them for whatever
  // it leaves out.
  EXPECT_EQ(ciNotFound, movie.CreateIndex());
  EXPECT_TRUE(movie.CreateIfNotFound());
  EXPECT_TRUE(movie.ShowProgress());
  EXPECT_FALSE(movie.AutoFixRecCount());
  EXPECT_FALSE(movie.Exclusive());
  EXPECT_FALSE(movie.ReadOnly());
  EXPECT_EQ(tlOem, movie.TableLanguage());
  {
    // In streaming order, as the form stores them.
    dataset::LoadingScope loading({&movie});
    movie.SetName("KxDbf1");
    // Active arrives before the file name and the field list. While loading it is merely
    // remembered, and the table opens when Finish ends the loading, with all the other properties
    // in place.
    movie.SetActive(true);
    for (const auto& line : kMovieFields) movie.DbfFields().Add(line);
    movie.SetDbfFileName(dir_.File("movie.DBF"));
    movie.SetHideDeletedRecs(false);
    movie.SetTableLanguage(tlOem);
    movie.SetReadOnly(false);
    movie.SetCreateIndex(ciAlways);
    movie.SetExclusive(false);
    for (const auto& line : kMovieTags) movie.IndexList().Add(line);
    EXPECT_FALSE(movie.Active());
    loading.Finish();
  }
  ASSERT_TRUE(movie.Active()) << EngineError();
  // The alias comes from the component's name, put in capitals.
  EXPECT_EQ("KXDBF1", movie.Alias());
  EXPECT_EQ("TITLETAG", movie.CurrentTag());
  EXPECT_EQ(4, movie.TagCount());
}

TEST_F(KxDbfTest, EachIndexPolicyKeepsOrBuildsTheIndex) {
  {
    // This first open makes the table and a sound index, then closes both so that each case can
    // overwrite the index file.
    TKxDbf movie;
    Configure(movie);
    movie.Open();
    ASSERT_TRUE(movie.Active()) << EngineError();
  }
  const std::string mdx = dir_.File("movie.MDX");
  // Six lines are three pairs, so this list lacks the PREMIERE tag.
  const std::vector<std::string> three_tags(kMovieTags.begin(), kMovieTags.begin() + 6);
  struct Case {
    const char* what;
    TCreateIndexType policy;
    std::function<void()> prepare;
    bool built;
    // A case that gives no list gets the movie tags and expects four of them. The last case passes
    // an explicit empty list, and its four tags come from the index already on disk.
    std::vector<std::string> list = kMovieTags;
    int tags = 4;
  };
  const std::string good = ReadFileBytes(mdx);
  // A damaged index counts as missing under ciNotFound. In the case with three lines, the third
  // has no FOR partner and is dropped, which leaves one tag.
  const Case cases[] = {
      {"not found, index present", ciNotFound, [] {}, false},
      {"not found, index missing", ciNotFound, [&] { std::filesystem::remove(mdx); }, true},
      {"not found, index damaged", ciNotFound, [&] { WriteFileBytes(mdx, std::string(2048, '\0')); }, true},
      {"always", ciAlways, [] {}, true},
      {"verify, same tags", ciVerifyHeader, [] {}, false},
      // Written otherwise than the file describes them.
      {"verify, a trailing blank",
       ciVerifyHeader,
       [] {},
       true,
       {"TITLETAG,F,F,title ", "", "STARS,F,F,Stars", "", "RUNTIME,T,F,runtime", "", "PREMIERE,F,F,premiere", ""}},
      {"verify, a tag fewer", ciVerifyHeader, [] {}, true, three_tags, 3},
      {"always, a line without its partner", ciAlways, [] {}, true, {"STARS,F,F,Stars", "", "TITLETAG,F,F,title"}, 1},
      {"never", ciNever, [] {}, false},
      {"no list, the index the header names", ciAlways, [] {}, false, {}},
  };
  for (const Case& c : cases) {
    // Put back for each case, because the case before may have removed, damaged or rebuilt the
    // index.
    WriteFileBytes(mdx, good);
    c.prepare();
    os::HeadlessUi().ForgetWindows();
    TKxDbf movie;
    Configure(movie, c.policy);
    movie.IndexList().Clear();
    for (const auto& line : c.list) movie.IndexList().Add(line);
    movie.Open();
    ASSERT_TRUE(movie.Active()) << c.what << ": " << EngineError();
    // A build shows one progress window, so the number of windows tells whether the index was
    // built or kept. The tag count alone could not, as both ways can end with four.
    EXPECT_EQ(c.built ? 1u : 0u, os::HeadlessUi().windows().size()) << c.what;
    EXPECT_EQ(c.tags, movie.TagCount()) << c.what;
  }
}

// A second program with the movie component open as the form stores it;
// "tags" answers its tag count, "titles" its rows in the current order.
int MovieComponent(const std::vector<std::string>& args) {
  // The child is a process of its own without the test fixture, so it has to start the engine and
  // the components itself.
  ResetEngine();
  KxComponentsStartup();
  os::HeadlessUi().set_quiet(true);
  TKxDbf movie;
  movie.SetName("KxDbf1");
  for (const auto& line : kMovieFields) movie.DbfFields().Add(line);
  movie.SetDbfFileName(args.at(0));
  movie.SetCreateIndex(ciAlways);
  for (const auto& line : kMovieTags) movie.IndexList().Add(line);
  movie.Open();
  // The exit status 1 tells the parent that the table did not open; after a normal quit the status
  // is 0.
  if (!movie.Active()) return 1;
  // Commands are answered while the table stays open, which is what keeps the index in use for the
  // parent. The parent ends this by sending "quit".
  ServeCommands([&](const std::string& command) {
    if (command == "tags") return std::to_string(movie.TagCount());
    if (command == "builds") return std::to_string(os::HeadlessUi().windows().size());
    return std::string("?");
  });
  movie.Close();
  return 0;
}
KX_TEST_CHILD("movie-component", MovieComponent);

TEST_F(KxDbfTest, AnIndexASecondComponentUsesIsNotRebuilt) {
  ChildProcess other(ChildArgv("movie-component", {dir_.File("movie.DBF")}));
  // Waiting for this answer makes sure that the child has built the index and holds it open before
  // the component here tries to.
  ASSERT_EQ("4", other.Ask("tags"));
  EXPECT_EQ("1", other.Ask("builds")) << "the first open makes the table and its index";
  os::HeadlessUi().ForgetWindows();
  TKxDbf movie;
  Configure(movie, ciAlways);
  movie.Open();
  ASSERT_TRUE(movie.Active()) << EngineError();
  EXPECT_EQ(0u, os::HeadlessUi().windows().size());
  EXPECT_EQ(4, movie.TagCount());
  EXPECT_EQ("4", other.Ask("tags"));
  other.Send("quit");
  EXPECT_EQ(0, other.Wait());
}

TEST_F(KxDbfTest, AnIndexAnotherProgramUsesIsNotRebuilt) {
  {
    TKxDbf movie;
    Configure(movie);
    movie.Open();
    ASSERT_TRUE(movie.Active()) << EngineError();
  }
  KxShell shell(dir_.path().string());
  ASSERT_EQ("OK", shell.Ask("use movie.DBF"));
  ASSERT_EQ("OK", shell.Ask("set index to"));
  // Neither a policy that always builds nor one whose list differs.
  for (const TCreateIndexType policy : {ciAlways, ciVerifyHeader}) {
    os::HeadlessUi().ForgetWindows();
    TKxDbf movie;
    Configure(movie, policy);
    // The changed key gives ciVerifyHeader a reason to build too. Both policies then have to give
    // way to the other program and open with the index as it is.
    movie.IndexList().Put(0, "TITLETAG,F,F,upper(title)");
    movie.Open();
    ASSERT_TRUE(movie.Active()) << EngineError();
    EXPECT_EQ(0u, os::HeadlessUi().windows().size()) << policy;
    EXPECT_EQ(4, movie.TagCount()) << policy;
  }
  EXPECT_EQ(0, shell.Quit());
}

TEST_F(KxDbfTest, TheOpenGivesBackEverySwitchItSets) {
  {
    TKxDbf movie;
    Configure(movie);
    movie.Open();
    ASSERT_TRUE(movie.Active()) << EngineError();
    dataset::TStringList lines;
    movie.GetCurrentFieldList(lines, false);
    // With false as its second argument the list comes in table order, in the same form as the
    // lines the table was made from.
    EXPECT_EQ(kMovieFields, lines.Lines());
  }
  WriteFileBytes(dir_.File("movie.MDX"), std::string(2048, '\0'));
  // Halting on: the damaged index must still be rebuilt without a raise.
  AutoHalt = true;
  // Both switches are globals of the engine. With them on, an error met while opening the damaged
  // index would be raised to the caller, so the open has to turn them off for a while and back on
  // afterwards.
  ExceptionMode = true;
  TKxDbf movie;
  Configure(movie, ciNotFound);
  movie.SetAutoFixRecCount(true);
  movie.Open();
  EXPECT_TRUE(AutoHalt);
  // The component's property of the same name was set to true above. The engine's global must not
  // keep that value once the open is done.
  EXPECT_FALSE(kx::AutoFixRecCount);
  EXPECT_EQ(0xFFFF, FileModeOverride);
  EXPECT_EQ(4, movie.TagCount());
  movie.Close();

  // Read-only, the table opens with its index and the open mode is given back.
  movie.SetReadOnly(true);
  movie.Open();
  ASSERT_TRUE(movie.Active()) << EngineError();
  EXPECT_EQ(4, movie.TagCount());
  EXPECT_FALSE(movie.CanModify());
  EXPECT_EQ(0xFFFF, FileModeOverride);
  AutoHalt = false;
  ExceptionMode = false;
}

TEST_F(KxDbfTest, MakeIndexTellsItsHandlersEvenWhenNothingIsBuilt) {
  TKxDbf movie;
  Configure(movie, ciNever);
  // With ciNever and an empty list the open builds nothing, so the events recorded later all come
  // from the direct calls of MakeIndex.
  movie.IndexList().Clear();
  movie.Open();
  ASSERT_TRUE(movie.Active()) << EngineError();
  std::vector<std::string> events;
  bool allow = false;
  movie.OnBeforeMakeIndex = [&](const std::string& name, bool& can_make) {
    events.push_back("before " + name);
    can_make = allow;
  };
  movie.OnAfterMakeIndex = [&](const std::string& name) { events.push_back("after " + name); };
  // MakeIndex gets a bare pointer and no count. The second entry stays blank and ends the array,
  // so the vector must be one longer than its tags.
  std::vector<TTagInfo> tags(2);
  tags[0].TagName = "BYTITLE";
  tags[0].KeyExpr = "bad(";
  // The handler leaves can_make false, so nothing is built and the call returns false without an
  // "after" event.
  EXPECT_FALSE(movie.MakeIndex(tags.data(), dir_.File("extra.mdx")));
  allow = true;
  EXPECT_FALSE(movie.MakeIndex(tags.data(), dir_.File("extra.mdx")));
  EXPECT_NE(0, DBFError);
  tags[0].KeyExpr = "title";
  EXPECT_TRUE(movie.MakeIndex(tags.data(), dir_.File("extra.mdx"))) << EngineError();
  const std::string name = dir_.File("extra.mdx");
  // The refused call gives one event, the one with the bad key two and the successful one two:
  // five in all. "After" therefore means that a build was tried, not that it worked.
  EXPECT_EQ((std::vector<std::string>{"before " + name, "before " + name, "after " + name, "before " + name,
                                      "after " + name}),
            events);
}

TEST_F(KxDbfTest, ABuildTheHandlerRefusesLeavesTheTableWithoutItsIndex) {
  TKxDbf movie;
  Configure(movie);
  std::vector<std::string> events;
  movie.OnBeforeMakeIndex = [&](const std::string& name, bool& can_make) {
    events.push_back("before " + name);
    can_make = false;
  };
  movie.OnAfterMakeIndex = [&](const std::string& name) { events.push_back("after " + name); };
  movie.Open();
  ASSERT_TRUE(movie.Active()) << EngineError();
  // The refusal leaves "before" as the single event, and the open itself still succeeds, with no
  // tags.
  EXPECT_EQ((std::vector<std::string>{"before " + dir_.File("movie.MDX")}), events);
  EXPECT_EQ(0, movie.TagCount());
  // HasProductionIndex takes no table and answers for the selected work area, so the component's
  // area is selected first.
  Select(movie.WorkArea());
  EXPECT_FALSE(HasProductionIndex());
}

TEST_F(KxDbfTest, FieldLinesAreCorrectedOrRefused) {
  struct Case {
    const char* line;
    bool accepted;
    char type;
    int len, dec;
    const char* warning;  // "" for none
  };
  // Numbers are cut to a length of 20 and characters to 254. Decimals are held to two less than
  // the length, so N,25,24 becomes 20 and 18, and a length of 1 allows none. A small type letter
  // is raised. Negative lengths, a D field of 300 and the type X are refused without a warning.
  const Case cases[] = {
      {"title, C, 20, 0", true, 'C', 20, 0, ""},
      {"  price ,N,30,2", true, 'N', 20, 2,
       "Invalid field definition for T: price,N,30,2. Will use corrected definition: price,N,20,2"},
      {"code, c, 5, 0", true, 'C', 5, 0,
       "Invalid field definition for T: code,c,5,0. Will use corrected definition: code,C,5,0"},
      {"n, N, 1, 1", true, 'N', 1, 0,
       "Invalid field definition for T: n,N,1,1. Will use corrected definition: n,N,1,0"},
      {"wide, N, 25, 24", true, 'N', 20, 18,
       "Invalid field definition for T: wide,N,25,24. Will use corrected definition: wide,N,20,18"},
      {"big, C, 300, 0", true, 'C', 254, 0,
       "Invalid field definition for T: big,C,300,0. Will use corrected definition: big,C,254,0"},
      {"neg, C, -5, 0", false, 'C', -5, 0, ""},
      {"wide, D, 300, 0", false, 'D', 300, 0, ""},
      {"spare, X, 0, 0", false, 'X', 0, 0, ""},
  };
  TKxDbf table;
  table.SetName("T");
  for (const Case& c : cases) {
    shown_before_ = os::HeadlessUi().shown().size();
    TFieldDefinition field;
    EXPECT_EQ(c.accepted, table.DefineFieldRecord(c.line, field)) << c.line;
    // The parts are compared for refused lines as well: the record is filled with what was read,
    // so a caller must go by the result and not by the contents.
    EXPECT_EQ(c.type, field.Type) << c.line;
    EXPECT_EQ(c.len, field.Len) << c.line;
    EXPECT_EQ(c.dec, field.Dec) << c.line;
    const std::vector<std::string> want = *c.warning ? std::vector<std::string>{c.warning} : std::vector<std::string>{};
    EXPECT_EQ(want, NewWarnings()) << c.line;
  }
}

TEST_F(KxDbfTest, AFieldListNoTableCanHoldCreatesNothing) {
  // Three ways to fail: a line with three parts instead of four, a negative length, and no lines
  // at all.
  for (const std::vector<std::string>& fields :
       {std::vector<std::string>{"name, C, 10"}, std::vector<std::string>{"name, C, -5, 0"},
        std::vector<std::string>{}}) {
    TKxDbf table;
    table.SetName("T");
    for (const auto& line : fields) table.DbfFields().Add(line);
    table.SetDbfFileName(dir_.File("bad.dbf"));
    shown_before_ = os::HeadlessUi().shown().size();
    EXPECT_THROW(table.Open(), std::exception);
    // The list is judged before anything is left on disk, so a later open will not find a
    // half-made table.
    EXPECT_FALSE(std::filesystem::exists(dir_.File("bad.dbf")));
    const std::vector<std::string> warnings = NewWarnings();
    ASSERT_FALSE(warnings.empty());
    // Other warnings about the fields may come first, so just the last one is compared.
    EXPECT_EQ("Could not create '" + dir_.File("bad.dbf") + "'", warnings.back());
  }
}

TEST_F(KxDbfTest, TheFileNameGetsItsExtensionAndAnOpenTableReopens) {
  TKxDbf table;
  // Blanks are trimmed and .dbf is added. A name that ends in a dot already counts as having its
  // extension and stays as it is.
  table.SetDbfFileName("  people  ");
  EXPECT_EQ("people.dbf", table.DbfFileName());
  table.SetDbfFileName("people.");
  EXPECT_EQ("people.", table.DbfFileName());

  const std::string path = dir_.File("people.dbf");
  MakeTable(path, {{"NAME", 'C', 8, 0}}, {{"Ann"}});
  // The constructor takes the file name with the open mode behind it and opens the table at once.
  // The word "exclusive" goes into the property and not into DbfFileName.
  TKxDbf opened(nullptr, path + " exclusive");
  ASSERT_TRUE(opened.Active()) << EngineError();
  EXPECT_TRUE(opened.Exclusive());
  EXPECT_EQ(path, opened.DbfFileName());
  // Changing the property on an open table closes and reopens it in the new mode. That the shell
  // can then use the table shows that it is really shared.
  opened.SetExclusive(false);
  EXPECT_TRUE(opened.Active());
  KxShell shell(dir_.path().string());
  EXPECT_EQ("OK", shell.Ask("use people"));
  EXPECT_EQ(0, shell.Quit());
}

TEST_F(KxDbfTest, AtDesignTimeTheStoredFieldListFollowsTheTable) {
  const std::string path = dir_.File("people.dbf");
  MakeTable(path, {{"NAME", 'C', 8, 0}, {"QTY", 'N', 4, 0}, {"PRICE", 'N', 9, 2}});
  for (const bool exclusive : {false, true}) {
    TKxDbf table;
    table.SetDesigning(true);
    table.SetExclusive(exclusive);
    // This line does not fit the table. When designing, the open replaces it with the fields found
    // in the file; the running component further down keeps it.
    table.DbfFields().Add("old, C, 1, 0");
    table.SetDbfFileName(path);
    table.Open();
    ASSERT_TRUE(table.Active()) << EngineError();
    EXPECT_EQ((std::vector<std::string>{"name, C, 8, 0", "qty, N, 4, 0", "price, N, 9, 2"}), table.DbfFields().Lines());
    dataset::TStringList sorted;
    // True sorts the lines by name, which puts price before qty.
    table.GetCurrentFieldList(sorted, true);
    EXPECT_EQ((std::vector<std::string>{"name, C, 8, 0", "price, N, 9, 2", "qty, N, 4, 0"}), sorted.Lines());
  }
  TKxDbf running;
  running.DbfFields().Add("old, C, 1, 0");
  running.SetDbfFileName(path);
  running.Open();
  EXPECT_EQ((std::vector<std::string>{"old, C, 1, 0"}), running.DbfFields().Lines());
}

TEST_F(KxDbfTest, IndexItemsReadBackAsWritten) {
  // The blanks around name and key are lost on the way through the string, so the result is the
  // trimmed item.
  const TIndexItem item = Str2IndexItem(IndexItem2Str({3, " TITLETAG ", " upper(title) "}));
  EXPECT_EQ(3, item.Number);
  EXPECT_EQ("TITLETAG", item.Text);
  EXPECT_EQ("upper(title)", item.Text2);
  // Only the first two commas separate the parts; what follows is the key and may hold commas of
  // its own, as a call with two arguments does. A missing number reads as 0.
  EXPECT_EQ("a,b", Str2IndexItem(",x,a,b").Text2);
  EXPECT_EQ(0, Str2IndexItem(",x,a").Number);
}

TEST_F(KxDbfTest, TheIndexGridHoldsThreeRowsATagBothWays) {
  {
    TKxDbf movie;
    Configure(movie);
    movie.Open();
    ASSERT_TRUE(movie.Active()) << EngineError();
  }
  auto column = [](const dataset::TStringGrid& grid) {
    // Row 0 holds the heading, so the rows that belong to tags start at 1.
    std::vector<std::string> rows;
    for (int row = 1; row < grid.RowCount(); ++row) rows.push_back(grid.Cells(1, row));
    return rows;
  };
  // The grid takes three rows a tag, where the list takes two lines: name and flags, key, FOR
  // condition. Four tags fill twelve rows.
  const std::vector<std::string> movie_rows = {"TITLETAG,F,F", "title",   "", "STARS,F,F",    "Stars",    "",
                                               "RUNTIME,T,F",  "runtime", "", "PREMIERE,F,F", "premiere", ""};
  struct ToGrid {
    const char* what;
    std::vector<std::string> list;
    int rows_before;
    std::vector<std::string> want;
  };
  // A tag line is split after its third comma, so the one inside str(runtime,3) stays in the key.
  // The third line of the last case has no partner and gets no rows.
  const ToGrid to_grid[] = {
      {"an empty list read from the table's index", {}, 5, movie_rows},
      {"a stale longer grid cut to the list", kMovieTags, 40, movie_rows},
      {"commas in the key, a FOR line, an odd line",
       {"BYRUN,T,T,str(runtime,3)+title", "runtime > 90", "LONE,F,F,x"},
       2,
       {"BYRUN,T,T", "str(runtime,3)+title", "runtime > 90"}},
  };
  for (const ToGrid& c : to_grid) {
    TKxDbf movie;
    // The test sets the file name but does not open the table. For the empty list, IndexListToGrid
    // has to fetch the tags from the file's index by itself.
    movie.SetDbfFileName(dir_.File("movie.DBF"));
    for (const auto& line : c.list) movie.IndexList().Add(line);
    dataset::TStringGrid grid;
    grid.SetRowCount(c.rows_before);
    // Every row is filled with old text first, so a row that is neither overwritten nor cut off
    // shows up in the comparison.
    for (int row = 0; row < c.rows_before; ++row) grid.Cells(1, row) = "old";
    movie.IndexListToGrid(grid);
    EXPECT_EQ(c.want, column(grid)) << c.what;
    EXPECT_EQ("old", grid.Cells(1, 0)) << "the heading row is the editor's";
    if (c.list.empty()) {
      // Reading the index for the grid also fills the component's own list, so the way back starts
      // from the same lines.
      EXPECT_EQ(kMovieTags, movie.IndexList().Lines()) << c.what;
    }

    // And back: the list it came from, less a line without its partner.
    std::vector<std::string> list = movie.IndexList().Lines();
    // Integer division drops an odd last line: 3 / 2 * 2 is 2, while the eight movie lines stay
    // eight.
    list.resize(list.size() / 2 * 2);
    movie.IndexGridToList(grid);
    EXPECT_EQ(list, movie.IndexList().Lines()) << c.what;
  }

  struct ToList {
    const char* what;
    std::vector<std::string> rows;  // from row 1
    std::vector<std::string> want;
  };
  // A group of three blank rows is no tag and adds nothing to the list. If the grid ends before
  // the last FOR row, a blank condition takes its place, so the list keeps its pairs.
  const ToList to_list[] = {
      {"blank rows at the end", {"A,F,F", "name", "", "", "", ""}, {"A,F,F,name", ""}},
      {"a last tag without its FOR row",
       {"A,F,F", "name", "x > 1", "B,T,F", "qty"},
       {"A,F,F,name", "x > 1", "B,T,F,qty", ""}},
      {"no rows", {}, {}},
  };
  for (const ToList& c : to_list) {
    TKxDbf table;
    // Lines put in beforehand show that the grid replaces the list and does not add to it, even
    // when it has no rows.
    table.IndexList().Add("STALE,F,F,x");
    table.IndexList().Add("");
    dataset::TStringGrid grid;
    // One row more than the data, for the heading.
    grid.SetRowCount(1 + static_cast<int>(c.rows.size()));
    for (size_t i = 0; i < c.rows.size(); ++i) grid.Cells(1, static_cast<int>(i) + 1) = c.rows[i];
    table.IndexGridToList(grid);
    EXPECT_EQ(c.want, table.IndexList().Lines()) << c.what;
  }
}

TEST_F(KxDbfTest, RecordsGoOutThroughTheComponentAndComeBackAlike) {
  const std::string path = dir_.File("people.dbf");
  // The values are chosen to strain the text formats: a comma inside a name, a negative number and
  // a date left blank.
  MakeTable(path, {{"NAME", 'C', 8, 0}, {"QTY", 'N', 7, 2}, {"DONE", 'L', 1, 0}, {"DAY", 'D', 8, 0}},
            {{"Ann", "1.5", "Y", DTOC("20261224")}, {"Bob, Jr", "-20", "N", DTOC("19991231")}, {"Cy", "0", "Y", ""}});
  // A stored record is the deletion mark, then the fields at full width: 8 for the name, 7 for the
  // number aligned right, 1 for the logical and 8 for the date as year, month and day.
  ASSERT_EQ(" Bob, Jr  -20.00F19991231", StoredRecord(path, 2));
  ASSERT_EQ(" Cy         0.00T        ", StoredRecord(path, 3));
  TKxDbf source(nullptr, path);
  ASSERT_TRUE(source.Active()) << EngineError();
  source.CopyTo(dir_.File("whole.dbf"), nullptr);
  // Each copy is started from the first record again, so that all three outputs hold the whole
  // table.
  source.First();
  source.CopyToSDF(dir_.File("fixed.txt"));
  source.First();
  EXPECT_EQ(3, source.CopyToDelimited(dir_.File("comma.txt")));
  ASSERT_EQ(0, DBFError) << EngineError();

  TKxDbf copy;
  // The source's own field list serves as the definition, and the open makes the missing copy with
  // the same structure. The stored records can then be compared byte for byte.
  source.GetCurrentFieldList(copy.DbfFields(), false);
  copy.SetDbfFileName(dir_.File("copy.dbf"));
  copy.Open();
  ASSERT_TRUE(copy.Active()) << EngineError();
  // The file lock is taken once and covers all three appends.
  ASSERT_TRUE(copy.FLock());
  copy.AppendFrom(dir_.File("whole.dbf"));
  copy.AppendFromSDF(dir_.File("fixed.txt"), nullptr);
  EXPECT_EQ(3, copy.AppendFromDelimited(dir_.File("comma.txt")));
  ASSERT_EQ(0, DBFError) << EngineError();
  EXPECT_EQ(9, copy.RecordCount());
  for (int n = 1; n <= 9; ++n) {
    // Each of the three formats added the same three records in turn, so record 4 matches source
    // record 1 and record 9 matches 3.
    EXPECT_EQ(StoredRecord(path, (n - 1) % 3 + 1), StoredRecord(dir_.File("copy.dbf"), n)) << "record " << n;
  }
}

// ---- Writing under locks another program holds ---------------------------------------------

class LockedWrites : public KxDbfTest {
 protected:
  void SetUp() override {
    KxDbfTest::SetUp();
    path_ = dir_.File("people.dbf");
    MakeTable(path_, {{"NAME", 'C', 8, 0}, {"QTY", 'N', 4, 0}}, {{"Ann", "1"}, {"Bob", "2"}});
    table_.SetName("People");
    table_.SetDbfFileName(path_);
    table_.Open();
    ASSERT_TRUE(table_.Active()) << EngineError();
    // The component opened the table first and shares it, so the shell can hold locks on the same
    // file that the component's writes will run into.
    ASSERT_EQ("OK", shell_.Ask("use people"));
  }
  void TearDown() override {
    // The shell ends before the base class clears up, so it no longer holds files in the test
    // folder.
    EXPECT_EQ(0, shell_.Quit());
    KxDbfTest::TearDown();
  }
  std::string path_;
  TKxDbf table_;
  // The folder comes from the base class, which is constructed before this member, so its path is
  // ready when the shell starts.
  KxShell shell_{dir_.path().string()};
};

TEST_F(LockedWrites, AChangeTheLockRefusesStaysInTheDataSetAndOffTheDisk) {
  ASSERT_EQ("1", shell_.Ask("go 1"));
  ASSERT_EQ(".T.", shell_.Ask("rlock"));
  // Edit succeeds although the shell holds the record: the lock is asked for when the change is
  // posted.
  table_.Edit();
  table_.FieldByName("NAME").SetAsString("Changed");
  // With no handler the refusal shows one warning and aborts the Post. The edit stays open with
  // its value, so the user can try again without typing anew.
  EXPECT_THROW(table_.Post(), dataset::EAbort);
  EXPECT_EQ((std::vector<std::string>{"Lock failed [Post]"}), NewWarnings());
  EXPECT_EQ(dataset::dsEdit, table_.State());
  EXPECT_EQ("Changed", table_.FieldByName("NAME").AsString());
  EXPECT_EQ(" Ann        1", StoredRecord(path_, 1));

  // A handler that asks again gets the change in once the other program lets go.
  int asked = 0;
  table_.OnRLockFailedOnPost = [&](dataset::TComponent* sender, bool& retry) {
    EXPECT_EQ(&table_, sender);
    ++asked;
    EXPECT_EQ(".T.", shell_.Ask("unlock"));
    retry = true;
  };
  // No second Edit is needed, as the refused change is still pending. The lock is released inside
  // the handler, so the next attempt succeeds after one question.
  table_.Post();
  EXPECT_EQ(1, asked);
  EXPECT_EQ(dataset::dsBrowse, table_.State());
  EXPECT_EQ(" Changed    1", StoredRecord(path_, 1));
  Select(table_.WorkArea());
  // The Post gives its own record lock back. LockStatus answers for the selected work area, hence
  // the Select above.
  EXPECT_EQ(NotLocked, LockStatus());
}

TEST_F(LockedWrites, InsertDeleteAndRestoreWaitForTheirLocks) {
  ASSERT_EQ(".T.", shell_.Ask("alock"));
  table_.Append();
  table_.FieldByName("NAME").SetAsString("Cy");
  EXPECT_THROW(table_.Post(), dataset::EAbort);
  EXPECT_EQ(dataset::dsInsert, table_.State());
  EXPECT_EQ("Cy", table_.FieldByName("NAME").AsString());
  // The refused insert must not add a record to the file, though the new row is still there in the
  // data set.
  EXPECT_EQ(2, table_.RecCount());
  ASSERT_EQ(".T.", shell_.Ask("unlock"));
  table_.Post();
  EXPECT_EQ(3, table_.RecCount());

  ASSERT_EQ("1", shell_.Ask("go 1"));
  ASSERT_EQ(".T.", shell_.Ask("rlock"));
  // The new record is the current one after the Post, so the table goes back to record 1, which
  // the shell has locked.
  table_.First();
  EXPECT_THROW(table_.Delete(), dataset::EAbort);
  // The first byte of a record is its deletion mark, blank for a live record and an asterisk for a
  // deleted one.
  EXPECT_EQ(' ', StoredRecord(path_, 1)[0]);
  ASSERT_EQ(".T.", shell_.Ask("unlock"));
  table_.Delete();
  EXPECT_EQ('*', StoredRecord(path_, 1)[0]);

  ASSERT_EQ(".T.", shell_.Ask("rlock"));
  table_.First();
  ASSERT_TRUE(table_.GetActiveDeleted());
  bool restored = false;
  table_.AfterRestore = [&](dataset::TDataSet&) { restored = true; };
  // Clearing the mark is a restore, with a lock and a warning of its own. AfterRestore stays
  // silent, since it is for restores that were written.
  EXPECT_THROW(table_.SetActiveDeleted(false), dataset::EAbort);
  EXPECT_FALSE(restored);
  EXPECT_EQ('*', StoredRecord(path_, 1)[0]);
  // One warning for each refusal; the two changes repeated after the unlock added none.
  EXPECT_EQ((std::vector<std::string>{"Lock failed [Insert]", "Lock failed [Delete]", "Lock failed [Restore]"}),
            NewWarnings());
}

// Each change with its lock held by the other program and a handler that
// asks again: twice while the lock is held, the second time after letting go.
struct RetryCase {
  const char* what;
  const char* lock;  // the other program's command
  // A pointer to member lets one test body attach its handler to whichever event belongs to the
  // case.
  TKxLockFailedEvent TKxFileDataSet::*event;
  std::function<void(TKxDbf&)> prepare, change;
  // Looks at the file and not at the component, so a change that is still pending does not count
  // as written.
  std::function<bool(const std::string& path)> landed;
};

class LockRetry : public LockedWrites, public testing::WithParamInterface<RetryCase> {};

TEST_P(LockRetry, AHandlerThatAsksAgainGetsTheChangeInOnceTheOtherProgramLetsGo) {
  const RetryCase& c = GetParam();
  // Runs before the shell takes its lock. The restore case has to delete the record here, which
  // would itself be refused later.
  c.prepare(table_);
  ASSERT_EQ("1", shell_.Ask("go 1"));
  ASSERT_EQ(".T.", shell_.Ask(c.lock));
  int asked = 0;
  table_.*c.event = [&](dataset::TComponent* sender, bool& retry) {
    EXPECT_EQ(&table_, sender);
    EXPECT_FALSE(c.landed(path_)) << "written under the other program's lock";
    // The first answer asks again while the lock still stands, so the retry fails and the handler
    // is called once more. The second call releases the lock, and the attempt after it succeeds,
    // which makes asked 2.
    if (++asked == 2) {
      EXPECT_EQ(".T.", shell_.Ask("unlock"));
    }
    retry = true;
  };
  c.change(table_);
  EXPECT_EQ(2, asked);
  EXPECT_TRUE(c.landed(path_));
  EXPECT_EQ(dataset::dsBrowse, table_.State());
  EXPECT_TRUE(NewWarnings().empty());
  // The shell can take the same lock again, so the component has released its own after the write.
  EXPECT_EQ(".T.", shell_.Ask(c.lock)) << "the lock outlived the change";
  EXPECT_EQ(".T.", shell_.Ask("unlock"));
}

// The first text of each case becomes part of the test's name, where googletest allows no blanks
// or punctuation.
INSTANTIATE_TEST_SUITE_P(
    EveryChange, LockRetry,
    testing::Values(RetryCase{
                        "Insert", "alock", &TKxFileDataSet::OnALockFailedOnInsert, [](TKxDbf&) {},
                        [](TKxDbf& t) {
                          // The table starts with two records, so the new one is the third. Its
                          // first nine bytes are the deletion mark and the name at full width.
                          t.Append();
                          t.FieldByName("NAME").SetAsString("Cy");
                          t.Post();
                        },
                        [](const std::string& path) { return StoredRecord(path, 3).substr(0, 9) == " Cy      "; }},
                    RetryCase{"Delete", "rlock", &TKxFileDataSet::OnRLockFailedOnDelete, [](TKxDbf& t) { t.First(); },
                              [](TKxDbf& t) { t.Delete(); },
                              [](const std::string& path) { return StoredRecord(path, 1) == "*Ann        1"; }},
                    RetryCase{"Restore", "rlock", &TKxFileDataSet::OnRLockFailedOnRestore,
                              [](TKxDbf& t) {
                                t.First();
                                t.Delete();
                                // Returns to the record just deleted, so that the restore applies
                                // to record 1, the one the shell locks.
                                t.First();
                              },
                              [](TKxDbf& t) { t.SetActiveDeleted(false); },
                              [](const std::string& path) { return StoredRecord(path, 1) == " Ann        1"; }},
                    RetryCase{"Post", "rlock", &TKxFileDataSet::OnRLockFailedOnPost, [](TKxDbf& t) { t.First(); },
                              [](TKxDbf& t) {
                                t.Edit();
                                t.FieldByName("QTY").SetAsInteger(7);
                                t.Post();
                              },
                              [](const std::string& path) { return StoredRecord(path, 1) == " Ann        7"; }}),
    [](const testing::TestParamInfo<RetryCase>& info) { return std::string(info.param.what); });

int FailTableWrites(const os::FaultSite& site) {
  // A result other than 0 makes the operation fail with that code. Reads, locks and writes to
  // other files get 0 and go through, so just the record's write is hit.
  return site.op == os::FaultOp::kWrite && site.os_path.ends_with("people.dbf") ? 29 : 0;
}

TEST_F(LockedWrites, AWriteThatFailsReleasesItsLockAndKeepsTheEdit) {
  for (const bool raising : {false, true}) {
    // The failed write has to reach the caller as an exception whether or not the engine is set to
    // raise errors itself, so both settings are tried.
    AutoHalt = raising;
    ExceptionMode = raising;
    table_.Edit();
    table_.FieldByName("NAME").SetAsString("Lost");
    os::SetFaultHook(FailTableWrites);
    EXPECT_THROW(table_.Post(), EKestrixError) << raising;
    // The hook and the switches are taken back before the checks, so that what follows runs
    // without faults.
    os::SetFaultHook(nullptr);
    AutoHalt = false;
    ExceptionMode = false;
    EXPECT_EQ(dataset::dsEdit, table_.State());
    EXPECT_EQ("Lost", table_.FieldByName("NAME").AsString());
    EXPECT_EQ(" Ann        1", StoredRecord(path_, 1));
    ASSERT_EQ("1", shell_.Ask("go 1"));
    EXPECT_EQ(".T.", shell_.Ask("rlock")) << "the lock outlived the failed write";
    EXPECT_EQ(".T.", shell_.Ask("unlock"));
    // Drops the pending edit so that the next round starts from browse state with the stored name.
    table_.Cancel();
  }
}

TEST_F(LockedWrites, UnderItsOwnFileLockTheDataSetPostsAndKeepsTheLock) {
  // The data set already holds the whole file, so Post neither needs a record lock nor may release
  // what the caller took. The lock lasts until UnLock.
  ASSERT_TRUE(table_.FLock());
  table_.Edit();
  table_.FieldByName("QTY").SetAsInteger(42);
  table_.Post();
  EXPECT_EQ(" Ann       42", StoredRecord(path_, 1));
  Select(table_.WorkArea());
  EXPECT_EQ(FileLocked, LockStatus());
  // The file lock keeps the shell from any record, even after the Post; once UnLock has run, the
  // same request succeeds.
  EXPECT_EQ(".F.", shell_.Ask("rlock"));
  table_.UnLock();
  EXPECT_EQ(".T.", shell_.Ask("rlock"));
  EXPECT_TRUE(NewWarnings().empty());
}

TEST_F(LockedWrites, AReadOnlyTableRefusesEveryChange) {
  table_.Close();
  table_.SetReadOnly(true);
  table_.Open();
  ASSERT_TRUE(table_.Active()) << EngineError();
  EXPECT_THROW(table_.Edit(), std::exception);
  // This call goes to the writing step without an edit before it, and it has to refuse a read-only
  // table by itself.
  EXPECT_THROW(table_.s_ReplaceWithLock(), std::exception);
  EXPECT_EQ(" Ann        1", StoredRecord(path_, 1));
}

}  // namespace
}  // namespace kx::test
