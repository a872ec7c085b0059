// Memo text: lines and their ends, the text stream in its three modes and
// where its memos go, whole texts in and out, appended texts, and memos
// sent to the output channel.
#include <cstring>

#include "engine/print/kxprint.h"
#include "memo_fixture.h"
#include "platform/os/codepage.h"
#include "platform/os/file_faults_internal.h"

namespace kx {
namespace {

using test::MemoTest;
using test::U32LE;

// One line of the engine's line buffer cut down to what the tests compare: the text and the way it
// ended. The tail is 13 for a hard end (CR LF or a lone CR), 141 for a soft break ($8D LF), and 0
// where the text was cut or ran out.
struct Line {
  std::string text;
  int tail;
  bool operator==(const Line&) const = default;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Line;
// a failed comparison then prints text and tail instead of raw bytes.
void PrintTo(const Line& l, std::ostream* out) { *out << "{\"" << l.text << "\", " << l.tail << "}"; }

// Takes a copy of whatever the last GetMemo left in the shared line buffer, so it must be called
// after GetMemo and before the next one.
std::vector<Line> Lines() {
  std::vector<Line> lines;
  for (const MemoLine& l : MemoLineBuffer()) lines.push_back({l.Text, l.Tail});
  return lines;
}

// A memo holding exactly these bytes, in header form.
int32_t Stored(const std::string& bytes) { return WriteBlob(bytes.data(), static_cast<uint16_t>(bytes.size())); }

TEST_F(MemoTest, GetMemoSplitsAtLineEnds) {
  Create(139);
  struct Case {
    const char* label;
    std::string memo;
    bool wrap;
    std::vector<Line> lines;
  };
  // With wrap on, a single line end turns into a blank and an empty line keeps paragraphs apart:
  // "a", empty line, "b", "c" comes out as "a", "" and "b c".
  const Case cases[] = {
      {"tails", "a\x8D\nb\r\n", false, {{"a", 141}, {"b", 13}}},
      {"wrap joins", "a\r\nb", true, {{"a b", 0}}},
      {"wrap keeps paragraphs", "a\r\n\r\nb\r\nc", true, {{"a", 13}, {"", 13}, {"b c", 0}}},
      {"no end at the end", "one\r\ntwo", false, {{"one", 13}, {"two", 0}}},
      // $8D is a letter (OEM i grave) unless an LF follows; a lone CR ends
      // a line and takes nothing after it.
      {"OEM letter", "cos\x8D\x8D\n", false, {{"cos\x8D", 141}}},
      {"lone CR", "a\rb", false, {{"a", 13}, {"b", 0}}},
      {"lone LF", "x\ny", false, {{"x\ny", 0}}},
  };
  for (const Case& c : cases) {
    Wrap = c.wrap;
    const int32_t block = Stored(c.memo);
    ASSERT_TRUE(GetMemo(block, 0)) << c.label << test::EngineError();
    EXPECT_EQ(c.lines, Lines()) << c.label;
    EXPECT_EQ(static_cast<int32_t>(c.lines.size()), Highestline) << c.label;
  }
  Wrap = false;
  ASSERT_TRUE(GetMemo(0, 0));
  EXPECT_TRUE(MemoLineBuffer().empty());
  EXPECT_EQ(1, Highestline);  // a memo without text is one empty line
}

// Each word and its blank take 10 characters, so the 300 characters are cut after 25 words, at
// 250, and the last five words make the second line. The cut is not a line end of the memo, hence
// tail 0.
TEST_F(MemoTest, GetMemoCutsLongLinesAtABlank) {
  Create(139);
  const std::string word(9, 'w');
  std::string text;
  for (int i = 0; i < 30; ++i) text += word + " ";  // 300 characters
  const int32_t block = Stored(text);
  ASSERT_TRUE(GetMemo(block, 0));
  ASSERT_EQ(2u, MemoLineBuffer().size());
  EXPECT_EQ(250u, MemoLineBuffer()[0].Text.size());  // 25 words and their blanks
  EXPECT_EQ(0, MemoLineBuffer()[0].Tail);
  EXPECT_EQ(text.substr(250), MemoLineBuffer()[1].Text);

  ASSERT_TRUE(GetMemo(block, 1));  // a line limit keeps the first lines only
  EXPECT_EQ(1u, MemoLineBuffer().size());

  Wrap = true;
  MemoWordWrapWidth = 19;
  ASSERT_TRUE(GetMemo(block, 0));
  EXPECT_EQ(15u, MemoLineBuffer().size());
  // Two words with the blank between them fill the width of 19 exactly. The blank at which the
  // line is cut stays on it as a 20th character, and 30 words make 15 lines.
  EXPECT_EQ(word + " " + word + " ", MemoLineBuffer()[0].Text);
  MemoWordWrapWidth = 78;
}

TEST_F(MemoTest, TextStreamWritesLinesAndSetsTheBlock) {
  Create(139);
  int32_t block = 77;
  {
    // AssignMemo ties the stream to the variable, not to its value at that moment: Rewrite sets it
    // to 0, and after Close it holds the number of the new memo.
    MemoTextStream stream;
    AssignMemo(stream, block);
    ASSERT_EQ(0, stream.Rewrite());
    EXPECT_EQ(0, block);  // new space, whatever the old block was
    EXPECT_EQ(0, stream.WriteLn("one"));
    EXPECT_EQ(0, stream.WriteLn("two"));
    EXPECT_EQ(0, stream.Close()) << test::EngineError();
  }
  ASSERT_EQ(1, block);
  EXPECT_EQ("one\r\ntwo\r\n", ReadObject(block));
  EXPECT_EQ((std::vector<std::string>{"one", "two"}), ReadLines(block));

  int32_t empty = 5;
  MemoTextStream stream;
  AssignMemo(stream, empty);
  ASSERT_EQ(0, stream.Rewrite());
  // Nothing was written between Rewrite and Close, so no memo is made and the variable stays 0.
  EXPECT_EQ(0, stream.Close());
  EXPECT_EQ(0, empty);
  std::string line;
  EXPECT_EQ(104, stream.ReadLn(&line));  // closed: nothing to read
  EXPECT_EQ(103, stream.Close());
}

TEST_F(MemoTest, TextStreamKeepsSoftBreaksAndLongLines) {
  Create(139);
  const std::string long_line(300, 'x');
  const std::string text = "soft\x8D\nhard\r\n" + long_line + "\r\nlast";
  const int32_t block = WriteText(text);
  EXPECT_EQ(text, ReadObject(block));
  // ReadLines drops both kinds of line end and gives at most 254 characters at a time, so the 300
  // come back as 254 and 46. The stored bytes, checked just before, are not cut.
  EXPECT_EQ((std::vector<std::string>{"soft", "hard", long_line.substr(0, 254), long_line.substr(254), "last"}),
            ReadLines(block));
  // Appended text starts a line of its own after a memo that ended
  // without a line end.
  int32_t appended = block;
  MemoTextStream stream;
  AssignMemo(stream, appended);
  ASSERT_EQ(0, stream.Append());
  ASSERT_EQ(0, stream.Write("more"));
  ASSERT_EQ(0, stream.Close());
  EXPECT_EQ(text + "\r\nmore", ReadObject(appended));
}

TEST_F(MemoTest, RepeatedSavesOfLinesDoNotGrowTheMemo) {
  Create(139);
  // As a component saves a list of lines: breaks between them, none after.
  int32_t block = 0;
  for (int round = 0; round < 3; ++round) {
    // The lines have to be read before Rewrite, which sets block to 0 and so loses the way to the
    // old memo.
    const std::vector<std::string> lines = round == 0 ? std::vector<std::string>{"alpha", "beta"} : ReadLines(block);
    MemoTextStream stream;
    AssignMemo(stream, block);
    ASSERT_EQ(0, stream.Rewrite());
    for (size_t i = 0; i < lines.size(); ++i) ASSERT_EQ(0, stream.Write((i > 0 ? "\r\n" : "") + lines[i]));
    ASSERT_EQ(0, stream.Close());
    // A memo ending without a line end must not read back with an extra empty line; otherwise each
    // round would add one more break.
    EXPECT_EQ("alpha\r\nbeta", ReadObject(block)) << "round " << round;
  }
}

TEST_F(MemoTest, AppendingReusesTheGroupWhileItFits) {
  Create(139);
  const std::string hundred(100, 'h');
  const int32_t original = AddMemo(hundred);
  ASSERT_EQ(1, original);
  const int32_t other = AddMemo("neighbour");
  ASSERT_EQ(2, other);
  // The block is passed by value and the stream updates this copy, so the caller keeps the old
  // number and can still look at the old place after a move.
  auto append = [](int32_t block, const std::string& more) {
    MemoTextStream stream;
    AssignMemo(stream, block);
    EXPECT_EQ(0, stream.Append());
    EXPECT_EQ(0, stream.Write(more));
    EXPECT_EQ(0, stream.Close()) << test::EngineError();
    return block;
  };
  // 100 + 2 + 200 bytes of text and the 8-byte group header make 310, which fits the one 512-byte
  // block the memo already has, so the number does not change.
  EXPECT_EQ(original, append(original, std::string(200, 'a')));
  EXPECT_EQ(hundred + "\r\n" + std::string(200, 'a'), ReadObject(original));
  EXPECT_EQ(0u, U32LE(MemoBytes(), 32));

  // Now 302 + 2 + 600 bytes and the header make 912, two blocks. Block 2 belongs to the neighbour,
  // so the memo cannot grow in place and goes to blocks 3 and 4.
  const int32_t moved = append(original, std::string(600, 'b'));
  EXPECT_EQ(3, moved);                                                        // appended at the end
  EXPECT_EQ(1u, U32LE(MemoBytes(), 32));                                      // the old group is dead
  EXPECT_EQ(hundred + "\r\n" + std::string(200, 'a'), ReadObject(original));  // left behind as it was
  EXPECT_EQ("neighbour", ReadObject(other));
  EXPECT_EQ(5u, U32LE(MemoBytes(), 0));  // file size in blocks, rounded up

  // Output mode always takes new space.
  EXPECT_EQ(5, WriteText("short", moved));
}

TEST_F(MemoTest, AppendKeepsEveryLineOfALongMemo) {
  Create(139);
  std::string text;
  for (int i = 1; i <= 1100; ++i) text += "line " + std::to_string(i) + "\r\n";
  int32_t block = WriteText(text);
  MemoTextStream stream;
  AssignMemo(stream, block);
  ASSERT_EQ(0, stream.Append());
  ASSERT_EQ(0, stream.WriteLn("line 1101"));
  ASSERT_EQ(0, stream.Close());
  // The memo already ended with a line end, so Append puts no extra break before the new line.
  EXPECT_EQ(text + "line 1101\r\n", ReadObject(block));
  EXPECT_EQ(1101u, ReadLines(block).size());
}

TEST_F(MemoTest, AddMemoTrimsAndPadsItsKind) {
  Create(139);
  // Blanks and tabs alone are trimmed to nothing: the result is block 0, and the file keeps its
  // bare 24-byte header.
  EXPECT_EQ(0, AddMemo("   \t "));
  EXPECT_EQ(24u, MemoBytes().size());  // nothing written
  Create(131, 0, "d3");
  const std::string text(600, 'z');
  ASSERT_EQ(1, AddMemo(text));
  const std::string bytes = MemoBytes();
  ASSERT_EQ(1536u, bytes.size());
  // A kind-131 memo has no length in front; $1A ends it and zeros fill the block: 600 + 1 + 423 =
  // 1024 bytes, blocks 1 and 2. With block 0 the file has 1536 bytes, and the next block is 3.
  EXPECT_EQ(text + "\x1A" + std::string(423, '\0'), bytes.substr(512));
  EXPECT_EQ(3u, U32LE(bytes, 0));
}

TEST_F(MemoTest, WinReadMemoGivesCrLfLinesInTheBuffer) {
  Create(139);
  struct Case {
    const char* label;
    std::string memo;
    uint16_t size;
    uint16_t width;
    std::string text;
  };
  // The size counts the closing zero byte, so size 4 leaves room for three characters. In
  // "ab\r\ncd" only one place is left after "ab"; CR LF does not fit whole and is left out
  // altogether.
  const Case cases[] = {
      {"lone LF", "x\ny", 20, 0, "x\r\ny"},
      {"lone CR", "x\ry", 20, 0, "x\r\ny"},
      {"blank lines", "a\r\n\r\nb", 20, 0, "a\r\n\r\nb"},
      {"soft break", "ab\x8D\ncd", 20, 0, "abcd"},
      {"wrap at blanks", "aaa bbb ccc", 20, 5, "aaa \r\nbbb \r\nccc"},
      {"word longer than the width", "abcdefgh", 20, 3, "abc\r\ndef\r\ngh"},
      {"line end only whole", "ab\r\ncd", 4, 0, "ab"},
      {"capacity", "abcdef", 4, 0, "abc"},
      {"one byte", "abc", 1, 0, ""},
  };
  for (const Case& c : cases) {
    const int32_t block = Stored(c.memo);
    // The four bytes beyond the stated size are there to show any write past the end.
    std::vector<char> buffer(c.size + 4, '#');
    ASSERT_TRUE(WinReadMemo(block, buffer.data(), c.size, c.width)) << c.label;
    EXPECT_EQ(c.text, std::string(buffer.data())) << c.label;
    EXPECT_EQ(std::string(4, '#'), std::string(buffer.data() + c.size, 4)) << c.label;  // nothing past size
  }
  char untouched = '#';
  // With size 0 there is no room even for the closing zero, so the call succeeds and leaves the
  // buffer alone.
  EXPECT_TRUE(WinReadMemo(Stored("abc"), &untouched, 0, 0));
  EXPECT_EQ('#', untouched);
  char buffer[8];
  EXPECT_FALSE(WinReadMemo(-1, buffer, sizeof buffer, 0));
  EXPECT_EQ(1003, DBFError);
}

TEST_F(MemoTest, WinWriteMemoBreaksSoftlyAtTheWidth) {
  Create(139);
  const int32_t block = WinWriteMemo("abcdefghij", 4);
  ASSERT_NE(0, block) << test::EngineError();
  // The breaks put in at the width are soft, so WinReadMemo takes them out again below and gives
  // the unbroken text back. A lone CR in the input, by contrast, is stored as a full CR LF.
  EXPECT_EQ("abcd\x8D\nefgh\x8D\nij", ReadObject(block));
  const int32_t lines = WinWriteMemo("one\r\ntwo\rthree", 0);
  EXPECT_EQ("one\r\ntwo\r\nthree", ReadObject(lines));
  char text[32];
  ASSERT_TRUE(WinReadMemo(block, text, sizeof text, 0));
  EXPECT_EQ("abcdefghij", std::string(text));
  EXPECT_EQ(0, WinWriteMemo("", 4));
  // Header bytes 0..3 follow the write, as after every other write.
  EXPECT_EQ((MemoBytes().size() + 511) / 512, U32LE(MemoBytes(), 0));
}

TEST_F(MemoTest, WinWriteMemoAcrossKinds) {
  for (uint8_t kind : {uint8_t{131}, uint8_t{245}}) {
    Create(kind, 0, "k" + std::to_string(kind));
    const int32_t first = WinWriteMemo("hello", 0);
    const int32_t second = WinWriteMemo("world", 0);
    EXPECT_EQ("hello", ReadObject(first)) << int{kind};
    EXPECT_EQ("world", ReadObject(second)) << int{kind};
    EXPECT_LT(first, second);
  }
}

TEST_F(MemoTest, SendMemoReflowsBetweenTheMargins) {
  Create(139);
  const int32_t block =
      WriteText("The quick brown\r\nfox jumps over the lazy dog.\r\n\r\nA second paragraph that is long.");
  const std::string out = dir_.File("MEMO.TXT");  // the engine upper-cases the name
  Set_Console_Off();
  Set_Alternate_To(out);
  Set_Alternate_On();
  // Margins 2 and 18 leave 16 columns. "fox jumps over" takes 14 and " the" would make 18, so the
  // line breaks there; the empty line between the paragraphs gets the left margin too.
  Set_MemoWidth_To(2, 18);
  SendMemo(block);
  Set_MemoWidth_To(9, 8);  // refused: right below left
  Set_Alternate_To("");
  Set_Console_On();
  Set_MemoWidth_To(0, 80);
  EXPECT_EQ(
      "  The quick brown\r\n"
      "  fox jumps over\r\n"
      "  the lazy dog.\r\n"
      "  \r\n"
      "  A second\r\n"
      "  paragraph that\r\n"
      "  is long.\r\n",
      test::ReadFileBytes(out));
}

// A fault hook returns the error an operation is to fail with, or 0 to let it go ahead. The
// extension is upper-cased first so that "t.dbt" matches; syncs of the table itself are not
// touched.
int FailMemoSyncs(const os::FaultSite& site) {
  const bool memo = os::UpperCase(FSplit(site.os_path).Ext) == ".DBT";
  return site.op == os::FaultOp::kSync && memo ? os::kErrWriteFault : 0;
}

int FailMemoLocks(const os::FaultSite& site) {
  const bool memo = os::UpperCase(FSplit(site.os_path).Ext) == ".DBT";
  return site.op == os::FaultOp::kLock && memo ? os::kErrLockViolation : 0;
}

TEST_F(MemoTest, AMemoLockThatCannotBeTakenWritesNothing) {
  Create(139);
  // The table is opened shared here, so that the write has to take the memo lock which the hook
  // refuses.
  Open("t", "");
  const std::string before = MemoBytes();
  os::SetFaultHook(FailMemoLocks);
  EXPECT_EQ(0, AddMemo("never written"));
  os::SetFaultHook(nullptr);
  EXPECT_EQ(1017, DBFError) << test::EngineError();
  EXPECT_EQ(before, MemoBytes());
  // Block 1 is the first after the header, which shows that the refused write used up no space.
  EXPECT_EQ(1, AddMemo("written")) << test::EngineError();
}

TEST_F(MemoTest, AFailedFlushOfTheMemoFileIsReported) {
  Create(139);
  FlushEnabled = true;
  os::SetFaultHook(FailMemoSyncs);
  AddMemo("written but not on disk");
  os::SetFaultHook(nullptr);
  EXPECT_EQ(os::kErrWriteFault, DBFError);
  EXPECT_NE(std::string::npos, ErrorMessage.find("t.dbt [FlushMemo]")) << ErrorMessage;
  // The failed sync came after the write, so the first memo keeps block 1 and this one gets block
  // 2. The error does not stop later writes once the hook is gone.
  EXPECT_EQ(2, AddMemo("on disk")) << test::EngineError();
}

}  // namespace
}  // namespace kx
