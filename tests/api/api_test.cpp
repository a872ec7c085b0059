// The C++ API as a program sees it: only kestrix.hpp, errors as kx::Error
// that leave the program and the engine going.
#include <sys/stat.h>

#include <string>
#include <vector>

#include "kestrix.hpp"
#include "support/test_support.h"

namespace {

using kx::test::TempDir;

const std::vector<kx::FieldDef> kFields = {
    {"NAME", 'C', 12, 0}, {"QTY", 'N', 5, 0}, {"PRICE", 'N', 8, 2},
    {"BORN", 'D', 8, 0},  {"OK", 'L', 1, 0},  {"NOTES", 'M', 10, 0},
};

struct Person {
  const char* name;
  int qty;
  double price;
  const char* born;
  bool ok;
  const char* notes;
};
const std::string kLongNote(3000, 'x');
const Person kPeople[] = {
    {"Carol", 3, 19.99, "19270110", true, "first line\r\nsecond"},
    {"Alice", 12, -2.5, "", false, ""},
    {"Bob", 99999, 0.01, "20240229", true, kLongNote.c_str()},
};

std::string MakeTable(const TempDir& dir) {
  const std::string file = dir.File("people.dbf");
  kx::Table::Create(file, kFields);
  kx::Table t = kx::Table::Open(file);
  for (const Person& p : kPeople) {
    auto lock = t.LockAppend();
    t.Blank();
    t.SetText("NAME", p.name);
    t.SetNumber("QTY", p.qty);
    t.SetNumber(3, p.price);
    t.SetDate("BORN", p.born);
    t.SetLogical("OK", p.ok);
    t.SetMemo("NOTES", p.notes);
    t.Append();
  }
  return file;
}

TEST(Api, ValuesWrittenReadBackAfterReopening) {
  kx::Engine engine;
  TempDir dir;
  const std::string file = MakeTable(dir);
  kx::Table t = kx::Table::Open(file, kx::Access::kReadOnly);
  ASSERT_EQ(t.count(), 3);
  ASSERT_EQ(t.fields().size(), kFields.size());
  EXPECT_EQ(t.fields()[2].decimals, 2);
  int n = 0;
  for (kx::Table& r : t) {
    const Person& p = kPeople[n++];
    EXPECT_EQ(r.recno(), n);
    EXPECT_EQ(r.Text("NAME"), p.name);
    EXPECT_EQ(r.Number("QTY"), p.qty);
    EXPECT_DOUBLE_EQ(r.Number("PRICE"), p.price);
    EXPECT_EQ(r.Date("BORN"), p.born);  // 1927 kept whatever the century setting
    EXPECT_EQ(r.Logical(5), p.ok);
    EXPECT_EQ(r.Memo("NOTES"), p.notes);
  }
  EXPECT_EQ(n, 3);
}

// A number or logical left as Blank() made it is stored blank, as other
// programs write an empty value; one set to 0 or false is stored so.
TEST(Api, ValuesNotSetStayBlankAndZerosAreStored) {
  kx::Engine engine;
  TempDir dir;
  const std::string file = dir.File("blank.dbf");
  kx::Table::Create(file, kFields);
  {
    kx::Table t = kx::Table::Open(file);
    auto lock = t.LockAppend();
    t.Blank();
    t.SetText("NAME", "unset");
    t.Append();
    t.Blank();
    t.SetText("NAME", "zeros");
    t.SetNumber("QTY", 0);
    t.SetNumber("PRICE", 0);
    t.SetLogical("OK", false);
    t.Append();
    EXPECT_EQ(t.Number("QTY"), 0);
    EXPECT_FALSE(t.Logical("OK"));
  }
  const std::string bytes = kx::test::ReadFileBytes(file);
  const size_t header = 32 + 32 * kFields.size() + 1, record = 45;
  ASSERT_GE(bytes.size(), header + 2 * record);
  // QTY, PRICE, BORN and OK of each record, as stored.
  const auto values = [&](int n) { return bytes.substr(header + (n - 1) * record + 13, 22); };
  EXPECT_EQ(values(1), std::string(22, ' '));
  EXPECT_EQ(values(2), "    0    0.00        F");
}

TEST(Api, ErrorsThrowAndTheProgramGoesOn) {
  kx::Engine engine;
  TempDir dir;
  try {
    kx::Table::Open(dir.File("missing.dbf"));
    FAIL() << "no error";
  } catch (const kx::Error& e) {
    EXPECT_NE(e.code(), 0);
    EXPECT_EQ(e.file(), dir.File("missing.dbf"));
    EXPECT_NE(e.text().find("Error #"), std::string::npos) << e.text();
  }
  EXPECT_THROW(kx::Engine second, kx::Error);
  kx::Table::Create(dir.File("one.dbf"), kFields);
  EXPECT_THROW(kx::Table::Create(dir.File("one"), kFields), kx::Error);  // exists
  kx::Table::Create(dir.File("one"), kFields, true);

  const std::string file = MakeTable(dir);
  kx::Table t = kx::Table::Open(file, kx::Access::kExclusive);
  t.Go(1);
  EXPECT_THROW(t.SetNumber("QTY", 123456), kx::Error);     // wider than N(5)
  EXPECT_THROW(t.SetDate("BORN", "20230230"), kx::Error);  // no such day
  EXPECT_THROW(t.SetText("NAME", "far too long a name"), kx::Error);
  EXPECT_THROW(t.SetText("NOPE", "x"), kx::Error);
  EXPECT_THROW(t.SetLogical("NAME", true), kx::Error);
  EXPECT_THROW(t.SetOrder("NOTAG"), kx::Error);
  t.SetNumber("QTY", 7);
  t.Replace();
  t.Go(1);
  EXPECT_EQ(t.Number("QTY"), 7);
  EXPECT_EQ(t.Date("BORN"), "19270110");
  EXPECT_EQ(t.Text("NAME"), "Carol");
}

TEST(Api, ReadOnlyTableIsReadAndRefusesChanges) {
  kx::Engine engine;
  TempDir dir;
  const std::string file = MakeTable(dir);
  ::chmod(file.c_str(), 0444);
  kx::Table t = kx::Table::Open(file, kx::Access::kReadOnly);
  t.Go(2);
  EXPECT_EQ(t.Text("NAME"), "Alice");
  t.SetText("NAME", "Zed");
  EXPECT_THROW(t.Replace(), kx::Error);
  t.Go(2);
  EXPECT_EQ(t.Text("NAME"), "Alice");
}

TEST(Api, IndexWithProgressOrdersAndSeeks) {
  kx::Engine engine;
  TempDir dir;
  const std::string file = MakeTable(dir);
  kx::Table t = kx::Table::Open(file, kx::Access::kExclusive);
  int last = 0, steps = 0;
  t.Index({"BYNAME", "UPPER(NAME)", "", false, false}, [&](int step, int of) {
    EXPECT_EQ(step, last + 1);
    last = step;
    steps = of;
  });
  EXPECT_EQ(last, steps);
  t.Index({"BYQTY", "QTY", "QTY > 5", true, false});
  EXPECT_EQ(t.Tags(), (std::vector<std::string>{"BYNAME", "BYQTY"}));

  std::vector<std::string> names;
  for (kx::Table& r : t) names.push_back(r.Text("NAME"));
  EXPECT_EQ(names, (std::vector<std::string>{"Bob", "Alice"}));  // descending, QTY > 5 only

  t.SetOrder("BYNAME");
  names.clear();
  for (kx::Table& r : t) names.push_back(r.Text("NAME"));
  EXPECT_EQ(names, (std::vector<std::string>{"Alice", "Bob", "Carol"}));
  EXPECT_TRUE(t.Seek("BO"));
  EXPECT_EQ(t.recno(), 3);
  EXPECT_FALSE(t.Seek("ZED"));
  EXPECT_TRUE(t.eof());
  // A date key is given as dates are, and a while scope ends the run of
  // matches.
  t.Index({"BYBORN", "BORN", "", false, false});
  EXPECT_TRUE(t.Seek("20240229"));
  EXPECT_EQ(t.recno(), 3);
  EXPECT_FALSE(t.Seek("19270111"));
  EXPECT_THROW(t.Seek("20241399"), kx::Error);
  t.SetOrder("BYNAME");
  ASSERT_TRUE(t.Seek("A"));
  t.SetWhile("NAME < \"C\"");
  names.clear();
  for (; !t.eof(); t.Skip()) names.push_back(t.Text("NAME"));
  EXPECT_EQ(names, (std::vector<std::string>{"Alice", "Bob"}));
  t.SetWhile("");
  t.SetOrder("");
  t.GoTop();
  EXPECT_EQ(t.recno(), 1);
  t.Close();

  // Opened again, read-only: the production index opens when an order needs it.
  kx::Table again = kx::Table::Open(file, kx::Access::kReadOnly);
  again.SetOrder("BYNAME");
  EXPECT_TRUE(again.Seek("CAROL"));
  EXPECT_EQ(again.recno(), 1);
  EXPECT_EQ(again.Tags().size(), 3u);
}

TEST(Api, DeleteAndRecallUnderARecordLock) {
  kx::Engine engine;
  TempDir dir;
  const std::string file = MakeTable(dir);
  kx::Table t = kx::Table::Open(file);
  t.Go(2);
  {
    auto lock = t.LockRecord();
    t.Delete();
  }
  t.Go(2);
  EXPECT_TRUE(t.deleted());
  {
    auto lock = t.LockRecord();
    t.Recall();
  }
  t.Go(2);
  EXPECT_FALSE(t.deleted());
}

TEST(Api, LockHeldByAnotherProgramThrowsAndIsGrantedAfterItsRelease) {
  kx::Engine engine;
  TempDir dir;
  const std::string file = MakeTable(dir);
  kx::test::KxShell other(dir.path().string());
  ASSERT_EQ(other.Ask("use people"), "OK");
  ASSERT_EQ(other.Ask("go 2"), "2");
  ASSERT_EQ(other.Ask("rlock"), ".T.");

  kx::Table t = kx::Table::Open(file);
  t.Go(2);
  EXPECT_THROW((void)t.LockRecord(), kx::Error);
  t.Go(1);
  { auto lock = t.LockRecord(); }  // another record is free

  ASSERT_EQ(other.Ask("unlock"), ".T.");
  t.Go(2);
  auto lock = t.LockRecord();
  t.SetText("NAME", "Alicia");
  t.Replace();
  t.Go(2);
  EXPECT_EQ(t.Text("NAME"), "Alicia");
  EXPECT_EQ(other.Quit(), 0);
}

TEST(Api, TablesLiveInAreasOfTheirOwn) {
  kx::Engine engine;
  TempDir dir;
  const std::string file = MakeTable(dir);
  kx::Table a = kx::Table::Open(file, kx::Access::kReadOnly);
  EXPECT_THROW(kx::Table::Open(file, kx::Access::kReadOnly), kx::Error);  // the alias is taken
  kx::Table b = kx::Table::Open(file, kx::Access::kReadOnly, "OTHER");
  a.Go(1);
  b.Go(3);
  EXPECT_EQ(a.Text("NAME"), "Carol");
  EXPECT_EQ(b.Text("NAME"), "Bob");
  a.Close();
  EXPECT_THROW(a.Go(1), kx::Error);
  EXPECT_EQ(b.recno(), 3);
}

}  // namespace
