// kx import and kx export: CSV in with each record whole or not at all,
// records out in each format, and every command's help.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_support.h"

namespace kx {
namespace {

class KxTransferTest : public ::testing::Test {
 protected:
  // Runs the tool inside dir_, so the tests can give bare file names and match messages such as
  // in.csv:5 without a path.
  test::RunResult Kx(std::vector<std::string> words) {
    words.insert(words.begin(), test::KxTool());
    return test::Run(words, dir_.path().string());
  }
  // A table with every kind of field, made by the shell.
  void MakeTable() {
    // A failed ASSERT in this helper returns from the helper alone; the calling test goes on.
    test::KxShell shell(dir_.path().string());
    ASSERT_EQ("OK", shell.Ask("create people NAME,C,12,0;QTY,N,5,0;PRICE,N,8,2;BORN,D,8,0;OK,L,1,0;NOTES,M,10,0"));
    EXPECT_EQ(0, shell.Quit());
  }
  test::TempDir dir_;
};

TEST_F(KxTransferTest, ImportTakesGoodRecordsWholeAndReportsBadOnesByLine) {
  MakeTable();
  test::WriteFileBytes(dir_.File("in.csv"),
                       "name,qty,price,born,ok,notes\r\n"                                            // line 1
                       "\"Smith, John\",3,1.5,1927-01-10,true,\"said \"\"hi\"\"\r\nthen left\"\r\n"  // 2-3
                       "Empty,,,,,\r\n"                                                              // 4
                       "Bad date,1,1,2023-02-30,F,memo of a bad record\r\n"                          // 5
                       "Too wide,123456,1,,,another memo\r\n"                                        // 6
                       "Bad number,1x,1,,,\r\n"                                                      // 7
                       "Café,7,-0.25,20240229,N,\"a,b\"\r\n");                                       // 8
  test::RunResult r = Kx({"import", "people", "--from", "in.csv"});
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("3 records imported, 3 rejected\n", r.out);
  // February 2023 has no day 30.
  EXPECT_NE(std::string::npos, r.err.find("in.csv:5: Error # 220")) << r.err;
  // 123456 has six digits and QTY is five wide; the value is refused, not cut.
  EXPECT_NE(std::string::npos, r.err.find("in.csv:6: Error # 220 (Invalid parameter) Value does not fit field QTY"))
      << r.err;
  EXPECT_NE(std::string::npos, r.err.find("in.csv:7: Error # 220 (Invalid parameter) Not a number for field QTY: 1x"))
      << r.err;

  // The export shows what was stored: 1.5 gains the second decimal of its field, both date forms
  // come out alike, and N reads as false. The line break in the memo is escaped, so a record stays
  // on one line, while quotes need no escape in this format.
  test::RunResult out = Kx({"export", "people.dbf", "--format", "tsv"});
  EXPECT_EQ(0, out.status) << out.err;
  EXPECT_EQ(
      "NAME\tQTY\tPRICE\tBORN\tOK\tNOTES\n"
      "Smith, John\t3\t1.50\t1927-01-10\ttrue\tsaid \"hi\"\\r\\nthen left\n"
      "Empty\t\t\t\t\t\n"
      "Café\t7\t-0.25\t2024-02-29\tfalse\ta,b\n",
      out.out);
  // Two of the rejected records carried memo text, so the check also shows that they left the
  // table and its memo file in order.
  EXPECT_EQ(0, Kx({"check", "people.dbf"}).status);
}

TEST_F(KxTransferTest, ARejectedRecordWritesNothing) {
  MakeTable();
  // Both files are kept as they were before the import, since a memo lives outside the table and
  // could be written even when its record is not.
  const std::string table = test::ReadFileBytes(dir_.File("people.dbf"));
  const std::string memos = test::ReadFileBytes(dir_.File("people.dbt"));
  // NOTES stands before BORN, so the memo text is read before the date that fails, 30 February
  // 1999. An import that stored each value as it came would have added a memo block by then.
  test::WriteFileBytes(dir_.File("bad.csv"), "NOTES,BORN\n\"a memo, long enough to need a block\",19990230\n");
  test::RunResult r = Kx({"import", "people.dbf", "--from", "bad.csv"});
  EXPECT_EQ(1, r.status);
  EXPECT_NE(std::string::npos, r.err.find("bad.csv:2: ")) << r.err;
  EXPECT_EQ(table, test::ReadFileBytes(dir_.File("people.dbf")));
  EXPECT_EQ(memos, test::ReadFileBytes(dir_.File("people.dbt")));
}

TEST_F(KxTransferTest, ImportRefusesWholeFilesItCannotMatch) {
  MakeTable();
  const std::string table = test::ReadFileBytes(dir_.File("people.dbf"));
  // The first file names a field that the table lacks; the other two break the quoting rules. Each
  // must be refused with the table unchanged, and the quoting errors say on which line they arose.
  const struct {
    const char* csv;
    const char* error;
  } kCases[] = {
      {"NAME,COLOUR\nx,red\n", "Unknown field"},
      {"NAME\n\"open quote\n", "line 2: quote not closed"},
      {"NAME\n\"x\"y\n", "line 2: text after a closing quote"},
  };
  for (const auto& c : kCases) {
    test::WriteFileBytes(dir_.File("in.csv"), c.csv);
    test::RunResult r = Kx({"import", "people.dbf", "--from", "in.csv"});
    EXPECT_EQ(1, r.status) << c.csv;
    EXPECT_NE(std::string::npos, r.err.find(c.error)) << r.err;
    EXPECT_EQ(table, test::ReadFileBytes(dir_.File("people.dbf"))) << c.csv;
  }
  // Both spellings lead to people.dbf, as the extension is added when it is left out.
  for (const char* name : {"people.dbf", "people"})  // it exists
    EXPECT_EQ(1, Kx({"import", name, "--from", "in.csv", "--create"}).status) << name;
  EXPECT_EQ(table, test::ReadFileBytes(dir_.File("people.dbf")));
  EXPECT_EQ(1, Kx({"import", "people.dbf", "--from", "missing.csv"}).status);
}

TEST_F(KxTransferTest, ExportedCsvImportsIntoANewTableWithTheSameValues) {
  MakeTable();
  test::WriteFileBytes(dir_.File("in.csv"),
                       "NAME,QTY,PRICE,BORN,OK,NOTES\n"
                       "Ann,1,2.5,2001-02-03,T,\"two\nlines\"\n"
                       "Bob,-20,100.25,,F,\n"
                       "Cy,,,,,\n"  // blanks stay blank, zeros zero
                       "Dee,0,0,,false,\n");
  ASSERT_EQ(0, Kx({"import", "people", "--from", "in.csv"}).status);
  // The format defaults to CSV, with each line ended by a carriage return and a newline.
  const test::RunResult first = Kx({"export", "people.dbf"});
  test::WriteFileBytes(dir_.File("out.csv"), first.out);
  // The CSV has no field types or widths, so --create has to work them out from the values.
  test::RunResult created = Kx({"import", "copy.dbf", "--from", "out.csv", "--create"});
  ASSERT_EQ(0, created.status) << created.err;
  test::RunResult info = Kx({"info", "copy.dbf"});
  // The widest quantity is -20, where the sign takes a place: 3.
  EXPECT_NE(std::string::npos, info.out.find("  QTY        N 3 0\n")) << info.out;
  // The prices are exported as 2.50, 100.25 and 0.00, so the widest has six characters, two of
  // them decimals.
  EXPECT_NE(std::string::npos, info.out.find("  PRICE      N 6 2\n")) << info.out;
  EXPECT_NE(std::string::npos, info.out.find("  BORN       D 8 0\n")) << info.out;
  EXPECT_NE(std::string::npos, info.out.find("  OK         L 1 0\n")) << info.out;
  // A blank number and a zero must stay apart: Cy has nothing between the commas, Dee has 0 and
  // 0.00.
  EXPECT_NE(std::string::npos, first.out.find("\r\nCy,,,,,\r\nDee,0,0.00,,false,\r\n")) << first.out;
  // Equal exports of both tables prove equal values, even though the new fields are narrower than
  // the first table's.
  EXPECT_EQ(first.out, Kx({"export", "copy.dbf"}).out);
}

TEST_F(KxTransferTest, ExportChoosesFieldsRecordsOrderAndFormat) {
  MakeTable();
  test::WriteFileBytes(dir_.File("in.csv"), "NAME,QTY,OK\nCarol,3,T\nAlice,12,F\n\"Bob \"\"B\"\"\",7,T\n");
  ASSERT_EQ(0, Kx({"import", "people", "--from", "in.csv"}).status);
  {
    // The shell adds the tag and deletes Carol, then has to quit so that the export can open a
    // table that was held exclusively.
    test::KxShell shell(dir_.path().string());
    ASSERT_EQ("OK", shell.Ask("use people exclusive"));
    ASSERT_EQ("OK", shell.Ask("index on NAME tag BYNAME"));
    // The new tag is now the order, but go takes a record number, so this is Carol and not the
    // first name by key.
    ASSERT_EQ("1", shell.Ask("go 1"));
    ASSERT_EQ("OK", shell.Ask("delete"));
    EXPECT_EQ(0, shell.Quit());
  }
  // Columns follow the order of --fields and rows follow the tag. Carol is deleted and is left
  // out, and the quotes inside Bob's name are doubled.
  EXPECT_EQ("QTY,NAME\r\n12,Alice\r\n7,\"Bob \"\"B\"\"\"\r\n",
            Kx({"export", "people.dbf", "--fields", "QTY,NAME", "--order", "BYNAME"}).out);
  // OK is a logical field and serves as a condition by itself, true for Carol and Bob. With
  // --deleted Carol is included, and the extra column tells the two kinds apart.
  EXPECT_EQ("NAME,_deleted\r\nCarol,true\r\n\"Bob \"\"B\"\"\",false\r\n",
            Kx({"export", "people.dbf", "--fields", "NAME", "--where", "OK", "--deleted"}).out);
  // Carol's 3 is below 10 too, but she is deleted, which leaves Bob. The blank date becomes null,
  // not an empty string.
  EXPECT_EQ(
      "[\n{\"NAME\": \"Bob \\\"B\\\"\", \"QTY\": 7, \"BORN\": null, \"OK\": true}\n]\n",
      Kx({"export", "people.dbf", "--format", "json", "--fields", "NAME,QTY,BORN,OK", "--where", "QTY < 10"}).out);
  // The SQL table takes its name from the file, and the column types take the field widths. Double
  // quotes need no escape inside a single-quoted SQL string.
  const std::string sql =
      Kx({"export", "people.dbf", "--format", "sql", "--fields", "NAME,PRICE", "--where", "QTY = 7"}).out;
  EXPECT_EQ(
      "BEGIN;\nCREATE TABLE \"people\" (\"NAME\" VARCHAR(12), \"PRICE\" NUMERIC(8,2));\n"
      "INSERT INTO \"people\" VALUES ('Bob \"B\"', NULL);\nCOMMIT;\n",  // PRICE was not imported
      sql);

  // The output must be empty in each case, so options are checked before the first byte is
  // written. For the two engine errors the prefix alone is compared.
  const struct {
    std::vector<std::string> words;
    const char* error;
  } kErrors[] = {
      {{"--format", "xml"}, "Unknown format xml"},
      {{"--fields", "NAME,NOPE"}, "Unknown field NOPE"},
      {{"--where", "NAME +"}, "Error #"},
      {{"--order", "NOTAG"}, "Error #"},
      {{"--encoding", "utf-16"}, "Unknown encoding utf-16"},
  };
  for (const auto& e : kErrors) {
    std::vector<std::string> words = {"export", "people.dbf"};
    words.insert(words.end(), e.words.begin(), e.words.end());
    test::RunResult r = Kx(words);
    EXPECT_EQ(1, r.status) << e.error;
    EXPECT_EQ("", r.out) << e.error;
    EXPECT_NE(std::string::npos, r.err.find(e.error)) << r.err;
  }
}

TEST_F(KxTransferTest, EveryCommandHasHelp) {
  test::RunResult all = Kx({"--help"});
  EXPECT_EQ(0, all.status);
  // The names are written out here, so a new command is covered after it is added to this list.
  for (const char* command :
       {"info", "list", "export", "import", "index", "reindex", "seek", "check", "pack", "shell"}) {
    EXPECT_NE(std::string::npos, all.out.find(std::string("  kx ") + command)) << all.out;
    test::RunResult r = Kx({command, "--help"});
    EXPECT_EQ(0, r.status) << command;
    // Position 0 means that the help opens with the usage line.
    EXPECT_EQ(0u, r.out.find(std::string("usage: kx ") + command)) << r.out;
  }
  EXPECT_EQ(1, Kx({"export"}).status);
  EXPECT_EQ(1, Kx({"export", "people.dbf", "--colour", "red"}).status);
}

}  // namespace
}  // namespace kx
