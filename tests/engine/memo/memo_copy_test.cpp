// Copying memos between files and kinds, packing a memo file (also when a
// write fails halfway), and replacing it by an empty one.
#include <map>

#include "engine/table/dbf4_locks.h"
#include "memo_fixture.h"
#include "platform/os/codepage.h"
#include "platform/os/file_faults_internal.h"

namespace kx {
namespace {

using test::MemoTest;
using test::U32BE;
using test::U32LE;

// Moves memos between files and kinds, then packs and empties memo files, checking both the
// references in the records and the raw bytes on disk. Most tests write memos first, store the
// returned block numbers in records with AppendWith, run one operation and read back through Ref
// and ReadObject. Raw bytes are compared too because a reference and its block must change
// together. Two global counters drive the fault hooks, so they are set just before the operation
// under test and the hooks are taken out right after it.
TEST_F(MemoTest, CopyIntoDbase3KeepsTextsAsTextsOnly) {
  Create(139, 0, "src");
  const int32_t text = WriteText("plain\r\ntext");
  // The literal is split because a hex escape would swallow the following b as another digit. The
  // explicit lengths keep the zero byte and count the $1A.
  const std::string nul("bin\0ary", 7), eof("a\x1A"
                                            "b",
                                            3);
  const int32_t with_nul = WriteBlob(nul.data(), 7);
  const int32_t with_eof = WriteBlob(eof.data(), 3);
  // A block another program left without a group header: a text to $1A.
  std::string bytes = MemoBytes();
  // Rounds up to a block boundary, since a reference can only name the start of a block. The third
  // memo ends at 3 * 512 + 8 + 3 = 1547, so the file grows to 2048 and the foreign text becomes
  // block 4.
  bytes.resize((bytes.size() + 511) / 512 * 512, '\0');
  const int32_t headerless = static_cast<int32_t>(bytes.size() / 512);
  test::WriteFileBytes(MemoPath(), bytes + "foreign\x1A");
  // The area number is kept because CopyMemo names its source by area while the copy goes to the
  // selected one.
  const uint8_t source = Selected;

  Select(2);
  Create(131, 0, "dst");
  const int32_t copied_text = CopyMemo(source, text);
  EXPECT_GT(copied_text, 0);
  // Eleven characters of text and the $1A end mark, with no header in front: a positive reference
  // in a kind-131 file.
  EXPECT_EQ("plain\r\ntext\x1A", MemoBytes().substr(copied_text * 512, 12));
  for (auto [block, want] : std::map<int32_t, std::string>{{with_nul, nul}, {with_eof, eof}}) {
    const int32_t copy = CopyMemo(source, block);
    EXPECT_LT(copy, 0) << want;  // header form: the data would not survive as a text
    EXPECT_EQ(std::string("\xFF\xFF\x08\x00", 4), MemoBytes().substr(-copy * 512, 4));
    EXPECT_EQ(want, ReadObject(copy));
  }
  const int32_t copied_foreign = CopyMemo(source, headerless);
  EXPECT_GT(copied_foreign, 0) << test::EngineError();
  EXPECT_EQ("foreign", ReadObject(copied_foreign));
  EXPECT_EQ(0, CopyMemo(source, 0));
  // An empty reference copies to an empty one, while a block beyond the source's end gives 0 and
  // an error code as well.
  EXPECT_EQ(0, CopyMemoFrom(source, 99));  // past the end of the source file
  EXPECT_EQ(30, DBFError);
}

TEST_F(MemoTest, HeaderFormObjectStaysOneWhenCopiedInPlace) {
  Create(131);
  // Nothing in these bytes would stop them from being stored as a text, so only the negative
  // reference tells that this is an object.
  const std::string text_like = "no zero byte";
  const int32_t blob = WriteBlob(text_like.data(), static_cast<uint16_t>(text_like.size()));
  const int32_t text = AddMemo("a text");
  AppendWith(blob);
  AppendWith(text);
  ReplaceAllRecords();
  ASSERT_EQ(0, DBFError) << test::EngineError();
  Go(1);
  EXPECT_EQ(blob, Ref());  // still negative: still an object
  EXPECT_EQ(text_like, ReadObject(Ref()));
  Go(2);
  EXPECT_EQ(text, Ref());
  EXPECT_EQ("a text", ReadObject(Ref()));
}

// Memos of 1 block each in blocks 1..9, "memo N" in block N.
void FillBlocks() {
  for (int n = 1; n <= 9; ++n) {
    const std::string text = "memo " + std::to_string(n);
    // Block number and text agree only in a fresh file whose blocks hold a whole memo. A failed
    // assertion leaves this helper but not the test that called it.
    ASSERT_EQ(n, WriteBlob(text.data(), static_cast<uint16_t>(text.size())));
  }
}

std::string FieldText(const std::string& table_bytes, uint16_t header, uint16_t record_length, int n) {
  // Records count from 1. The 11 skips the deletion mark (1 byte) and NAME (10 bytes), so with a
  // record length of 21 the NOTES field of record 2 starts at header + 32.
  return table_bytes.substr(header + static_cast<size_t>(n - 1) * record_length + 11, 10);
}

TEST_F(MemoTest, PackPutsMemosInRecordOrder) {
  Create(139);
  FillBlocks();
  // The blocks are out of order on purpose: after the pack, records 1 to 3 must point to blocks 1
  // to 3, whatever their old numbers were.
  for (int32_t block : {3, 9, 4}) AppendWith(block);
  AppendWith(0);
  Go(2);
  DeleteRec();  // deleted records keep their memos
  PackMemoFile();
  ASSERT_EQ(0, DBFError) << test::EngineError();
  const std::string table = test::ReadFileBytes(CurrentWorkArea()->Dbf.File.os_path());
  const dbfRecord& t = CurrentWorkArea()->Dbf;
  EXPECT_EQ("         1", FieldText(table, t.HeaderLength, t.RecordLength, 1));
  EXPECT_EQ("         2", FieldText(table, t.HeaderLength, t.RecordLength, 2));
  EXPECT_EQ("         3", FieldText(table, t.HeaderLength, t.RecordLength, 3));
  const std::string memo = MemoBytes();
  // Three memos remain, the last starting at 3 * 512 = 1536. It takes 8 bytes of header and 6 of
  // "memo 4", and the file ends there at 1550 without padding.
  EXPECT_EQ(4u * 512 - 512 + 14, memo.size());
  // The next free block follows the three kept ones, and the count of dead blocks at byte 32
  // starts again from zero.
  EXPECT_EQ(4u, U32LE(memo, 0));
  EXPECT_EQ(0u, U32LE(memo, 32));
  Go(1);
  EXPECT_EQ("memo 3", ReadObject(Ref()));
  Go(2);
  EXPECT_EQ("memo 9", ReadObject(Ref()));
  Go(3);
  EXPECT_EQ("memo 4", ReadObject(Ref()));
  EXPECT_FALSE(os::FileExists(dir_.File("t.$$$")));
}

TEST_F(MemoTest, PackOfEachKindThroughPack) {
  for (uint8_t kind : {uint8_t{131}, uint8_t{139}, uint8_t{245}}) {
    const std::string name = "p" + std::to_string(kind);
    Create(kind, 0, name);
    const std::string blob = AllBytes();
    const int32_t dropped = WriteText(std::string(2000, 'd'));
    const int32_t kept_text = WriteText("kept\r\ntext");
    const int32_t kept_blob = WriteBlob(blob.data(), 256);
    AppendWith(dropped);
    // The blob was written after the text but belongs to the earlier record, so a pack that kept
    // the file order would not hide a mixed-up reference.
    AppendWith(kept_blob);
    AppendWith(kept_text);
    Go(1);
    DeleteRec();
    const size_t before = MemoBytes().size();
    ASSERT_TRUE(Pack()) << test::EngineError();
    EXPECT_LT(MemoBytes().size(), before) << int{kind};
    // The area's record is read again: its reference is the packed one.
    EXPECT_EQ(blob, ReadObject(Ref())) << int{kind};
    Go(2);
    EXPECT_EQ("kept\r\ntext", ReadObject(Ref())) << int{kind};
  }
}

// Lets the table's first lock through and refuses the next: the second
// retake of a pack, the one after the memo file is rebuilt.
int g_table_locks = 0;
int FailTheSecondTableLock(const os::FaultSite& site) {
  if (site.op != os::FaultOp::kLock || os::UpperCase(FSplit(site.os_path).Ext) != ".DBF") return 0;
  // Only locks on the table file are counted, with the extension upper-cased so that either
  // spelling matches. The third and later ones would pass again.
  return ++g_table_locks == 2 ? os::kErrLockViolation : 0;
}

TEST_F(MemoTest, APackWhoseMemoRebuildCannotRetakeALockSaysSo) {
  Create(139);
  AppendWith(WriteText("one"));
  AppendWith(WriteText("two"));
  CloseDatabases();
  // Opened without EXCLUSIVE this time, so that the lock on record 2 is one the pack has to take
  // back.
  Open("t", "");
  Go(2);
  ASSERT_TRUE(RLock()) << test::EngineError();
  g_table_locks = 0;
  os::SetFaultHook(FailTheSecondTableLock);
  // An expectation that does not leave the test on failure, so the hook is taken out in any case.
  EXPECT_FALSE(Pack());
  os::SetFaultHook(nullptr);
  EXPECT_EQ(os::kErrLockViolation, DBFError);
  EXPECT_NE(std::string::npos, ErrorMessage.find("Lock lost on reopening")) << ErrorMessage;
  EXPECT_EQ(2, g_table_locks);
  // The refused lock is not reported as held, although the packed data below is in place.
  EXPECT_FALSE(IsLocked(2));
  Go(2);
  EXPECT_EQ("two", ReadObject(Ref())) << "the pack itself is done";
}

TEST_F(MemoTest, PackDropsAReferencePastTheFile) {
  Create(139);
  FillBlocks();
  AppendWith(2);
  // Blocks 1 to 9 exist, so 500 lies past the end. The records before and after it show that one
  // bad reference does not stop the others from being carried over.
  AppendWith(500);
  AppendWith(7);
  PackMemoFile();
  EXPECT_EQ(1003, DBFError);
  EXPECT_NE(std::string::npos, ErrorMessage.find(" Memo block # 500 Record # 2 [PackMemo]")) << ErrorMessage;
  // Reported after the swap: the file and the references agree.
  Go(1);
  EXPECT_EQ("memo 2", ReadObject(Ref()));
  Go(2);
  EXPECT_EQ(0, Ref());
  Go(3);
  EXPECT_EQ("memo 7", ReadObject(Ref()));
  const dbfRecord& t = CurrentWorkArea()->Dbf;
  const std::string table = test::ReadFileBytes(t.File.os_path());
  // The dropped reference is stored as ten blanks, which reads back as 0.
  EXPECT_EQ(std::string(10, ' '), FieldText(table, t.HeaderLength, t.RecordLength, 2));
}

TEST_F(MemoTest, PackOnASharedTableIsRefused) {
  Create(139);
  CloseArea();
  Open("t", "");
  PackMemoFile();
  EXPECT_EQ(225, DBFError);
}

// Fails the n-th write or truncation, once.
int fault_countdown = 0;
// With a start value of 3 the calls count 2, 1, 0 and the third one fails. Later calls go below
// zero and pass, so clean-up after the fault can write.
int FailNthWrite(const std::string&, uint64_t, size_t) { return --fault_countdown == 0 ? 101 : 0; }

TEST_F(MemoTest, InterruptedPackLeavesEveryMemoReadable) {
  // One memo spans three blocks (1508 bytes with its header) and one holds every byte value, so
  // neither length nor content can be lost unnoticed.
  const std::vector<std::string> texts = {"first", std::string(1500, 'l'), AllBytes(), "fourth"};
  bool finished = false;
  int fault = 1;
  // Round n fails the n-th write, until a pack reports no error. The limit of 200 ends the loop if
  // that never happens.
  for (; !finished && fault < 200; ++fault) {
    SCOPED_TRACE("write " + std::to_string(fault));
    Reset();
    // Each round gets its own directory, so nothing a failed pack left behind reaches the next
    // one.
    test::TempDir dir;
    const std::string path = dir.File("f.dbf");
    std::vector<FieldRecord> fields = {{"NAME", 'C', 10, 0}, {"NOTES", 'M', 10, 0}};
    dbfRecord created;
    CreateDbf(created, path, 2, fields.data());
    Use(path + " EXCLUSIVE");
    ASSERT_EQ(0, DBFError) << test::EngineError();
    WriteText("garbage to pack away");
    for (const std::string& text : texts) {
      AppendWith(WriteBlob(text.data(), static_cast<uint16_t>(text.size())));
      // Unreferenced memos lie between the kept ones, so the pack has to move the kept memos.
      WriteText("more garbage");
    }
    // Set after the table is filled: only the writes of the pack itself are counted.
    fault_countdown = fault;
    os::SetWriteFaultHook(&FailNthWrite);
    PackMemoFile();
    os::SetWriteFaultHook(nullptr);
    finished = DBFError == 0;
    if (!finished) {
      // A count still above zero would mean that the pack failed before the planned fault was
      // reached.
      EXPECT_LE(fault_countdown, 0) << "failed without a fault: " << test::EngineError();
    }
    // Whatever happened, each record reads its own memo, now and after
    // opening the table again.
    for (int pass = 0; pass < 2; ++pass) {
      for (int32_t n = 1; n <= static_cast<int32_t>(texts.size()); ++n) {
        Go(n);
        ASSERT_EQ(0, DBFError) << test::EngineError();
        EXPECT_EQ(texts[static_cast<size_t>(n - 1)], ReadObject(Ref())) << "record " << n << " pass " << pass;
      }
      Use(path + " EXCLUSIVE");
      ASSERT_EQ(0, DBFError) << test::EngineError();
    }
    CloseArea();
    for (const char* temp : {"f.$$$", "f.$$R"}) EXPECT_FALSE(os::FileExists(dir.File(temp))) << temp;
  }
  EXPECT_TRUE(finished);
  // The counter is raised once more after the finishing round, so a value above 10 means at least
  // nine rounds failed before it.
  EXPECT_GT(fault, 10);  // each write of the pack failed once on the way
}

TEST_F(MemoTest, ZapKeepsTheKindAndBlockSize) {
  Create(245, 128);
  AddMemo("something");
  AppendWith(8);
  ASSERT_TRUE(Zap()) << test::EngineError();
  const std::string memo = MemoBytes();
  ASSERT_EQ(512u, memo.size());
  // The 512-byte header fills four blocks of 128, so the next free block is 4 again.
  EXPECT_EQ(4u, U32BE(memo, 0));
  // The mask undoes sign extension where char is signed: 128 would otherwise compare as -128.
  EXPECT_EQ(128, memo[7] & 0xFF);
  EXPECT_EQ(4, AddMemo("again"));
  DefaultKXMemoType = 139;  // the default plays no part
  RecreateMemoFile();
  ASSERT_EQ(0, DBFError) << test::EngineError();
  EXPECT_EQ(245, CurrentWorkArea()->MemoArea->Kind);
  EXPECT_EQ(128, CurrentWorkArea()->MemoArea->BlockSize);
}

}  // namespace
}  // namespace kx
