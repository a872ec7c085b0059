// Memo files shared with two unrelated programs: what python3-dbf and Perl's
// XBase write, the engine reads byte for byte; what the engine writes, in
// each kind, python3-dbfread and XBase read back as written.
#include <filesystem>

#include "memo_fixture.h"
#include "platform/os/codepage.h"

namespace kx {
namespace {

using test::MemoTest;

constexpr const char* kPython = "/usr/bin/python3";
constexpr const char* kPerl = "/usr/bin/perl";

std::string Script(const std::string& name) {
  return std::string(KX_SOURCE_DIR) + "/tests/engine/memo/scripts/" + name;
}
std::string PeerScript(const std::string& name) { return std::string(KX_SOURCE_DIR) + "/tests/peers/scripts/" + name; }

// Memo bytes in the OEM page (cp437), as both writers are given them. None
// has exactly 8 bytes less than a block: XBase reads such a memo wrongly
// when it is the file's last.
const std::vector<std::string>& Texts() {
  static const std::vector<std::string> texts = [] {
    std::string repeated;
    for (int i = 0; i < 80; ++i) repeated += "A memo longer than one block;";
    std::string digits;
    for (int i = 0; i < 60; ++i) digits += "0123456789";
    return std::vector<std::string>{
        "Hello, memo.",
        "Line one\r\nLine two\r\n\tindented line three\nlast line after a bare LF",
        digits,
        repeated,
        "Caf\x82 cr\x8A"
        "me, na\x8Bve",
        "soft\x8D\nbreak, and \x8D as a letter",
        "ends with a line end\r\n",
    };
  }();
  return texts;
}

std::string Hex(const std::string& bytes) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

// A memo as the peer scripts print it: decoded from cp437, escaped.
std::string Shown(const std::string& bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '\t')
      out += "\\t";
    else if (c == '\n')
      out += "\\n";
    else if (c == '\r')
      out += "\\r";
    else if (c < 32 || c == 127) {
      static const char kHex[] = "0123456789abcdef";
      out += std::string("\\x") + kHex[c >> 4] + kHex[c & 15];
    } else if (c < 128) {
      out += static_cast<char>(c);
    } else {
      out += os::OemToUtf8(std::string(1, static_cast<char>(c)));
    }
  }
  return out;
}

bool Have(const char* interpreter) {
  if (std::filesystem::exists(interpreter)) return true;
  ADD_FAILURE() << interpreter << " is missing; the project's ./dev test installs it";
  return false;
}

// The memo column of each record line of a peer script's listing.
std::vector<std::string> MemoColumn(const std::string& listing) {
  std::vector<std::string> memos;
  size_t at = 0;
  while (at < listing.size()) {
    size_t end = listing.find('\n', at);
    if (end == std::string::npos) end = listing.size();
    const std::string line = listing.substr(at, end - at);
    at = end + 1;
    if (line.rfind("-\t", 0) != 0) continue;
    const size_t second = line.find('\t', 2);
    memos.push_back(second == std::string::npos ? std::string() : line.substr(second + 1));
  }
  return memos;
}

struct Writer {
  const char* label;
  const char* interpreter;
  const char* script;
  uint8_t kind;
};
void PrintTo(const Writer& w, std::ostream* out) { *out << w.label; }

class PeerWrittenTest : public MemoTest, public ::testing::WithParamInterface<Writer> {};

TEST_P(PeerWrittenTest, EngineReadsEveryMemoExactly) {
  const Writer& w = GetParam();
  if (!Have(w.interpreter)) return;
  std::vector<std::string> texts = Texts();
  texts.push_back("");  // an empty memo
  std::string list;
  for (const std::string& t : texts) list += (t.empty() ? std::string(".") : Hex(t)) + "\n";
  list += "-\n";  // never assigned
  const std::string list_path = dir_.File("texts.hex");
  test::WriteFileBytes(list_path, list);
  const std::string table = dir_.File("peer.dbf");
  test::RunResult r = test::Run({w.interpreter, Script(w.script), std::to_string(w.kind), table, list_path});
  ASSERT_EQ(0, r.status) << r.err;

  UseAnsiTables = true;  // the bytes as stored
  Use(table);
  ASSERT_EQ(0, DBFError) << test::EngineError();
  ASSERT_NE(nullptr, CurrentWorkArea()->MemoArea);
  EXPECT_EQ(w.kind, CurrentWorkArea()->MemoArea->Kind);
  ASSERT_EQ(static_cast<int32_t>(texts.size() + 1), RecCount());
  for (int32_t n = 1; n <= RecCount(); ++n) {
    Go(n);
    const std::string want = n <= static_cast<int32_t>(texts.size()) ? texts[static_cast<size_t>(n - 1)] : "";
    EXPECT_EQ(want, ReadObject(Ref())) << "record " << n;
    // The same through the line buffer: the lines and their ends give the
    // memo back.
    ASSERT_TRUE(GetMemo(Ref(), 0)) << test::EngineError();
    std::string joined;
    for (const MemoLine& line : MemoLineBuffer())
      joined += line.Text + (line.Tail == 13 ? "\r\n" : line.Tail == 141 ? "\x8D\n" : "");
    EXPECT_EQ(want, joined) << "record " << n;
  }
}

INSTANTIATE_TEST_SUITE_P(Writers, PeerWrittenTest,
                         ::testing::Values(Writer{"PyDbfDbase3", kPython, "write_memo_pydbf.py", 131},
                                           Writer{"PyDbfFoxPro", kPython, "write_memo_pydbf.py", 245},
                                           Writer{"XBaseDbase3", kPerl, "write_memo_xbase.pl", 131},
                                           Writer{"XBaseDbase4", kPerl, "write_memo_xbase.pl", 139},
                                           Writer{"XBaseFoxPro", kPerl, "write_memo_xbase.pl", 245}),
                         [](const auto& info) { return std::string(info.param.label); });

class EngineWrittenTest : public MemoTest, public ::testing::WithParamInterface<uint8_t> {};

TEST_P(EngineWrittenTest, PeersReadEveryMemoAsWritten) {
  const uint8_t kind = GetParam();
  if (!Have(kPython) || !Have(kPerl)) return;
  Create(kind);
  const std::vector<std::string>& texts = Texts();
  std::vector<int32_t> blocks;
  for (size_t i = 0; i < texts.size(); ++i) {
    const std::string& text = texts[i];
    // Each way of writing a memo in turn, where it stores the text as is.
    int32_t block = 0;
    const bool trailing_space = static_cast<uint8_t>(text.back()) <= ' ';
    switch (i % 4) {
      case 1:
        block = trailing_space ? WriteText(text) : AddMemo(text);
        break;
      case 2:
        block = WinWriteMemo(text.c_str(), 0);
        break;
      case 3:  // an object is in header form in a kind-131 file, which these readers take for text
        block = kind == 131 ? WriteText(text) : WriteBlob(text.data(), static_cast<uint16_t>(text.size()));
        break;
      default:
        block = WriteText(text);
        break;
    }
    ASSERT_GT(block, 0) << test::EngineError();
    blocks.push_back(block);
    ClearRecord();
    const std::string title = "r" + std::to_string(i + 1);
    FieldAddress(1)[0] = static_cast<uint8_t>(title.size());
    std::memcpy(FieldAddress(1) + 1, title.data(), title.size());
    SetRef(2, block);
    Append();
    ASSERT_EQ(0, DBFError) << test::EngineError();
  }
  const std::string memo_bytes = MemoBytes();
  CloseArea();

  for (const char* reader : {"read_dbfread.py", "read_xbase.pl"}) {
    SCOPED_TRACE(reader);
    const bool python = std::string(reader).find(".py") != std::string::npos;
    test::RunResult r = test::Run({python ? kPython : kPerl, PeerScript(reader), Table(), "cp437"});
    ASSERT_EQ(0, r.status) << r.err;
    const std::vector<std::string> memos = MemoColumn(r.out);
    ASSERT_EQ(texts.size(), memos.size()) << r.out;
    for (size_t i = 0; i < texts.size(); ++i) {
      std::string want = texts[i];
      if (python && kind == 139) {
        // dbfread takes a dBASE IV memo's stored length (which counts the
        // 8-byte group header) for the data length: it reads the 8 bytes
        // after the data as well, and cuts at $1F.
        const size_t start = static_cast<size_t>(blocks[i]) * 512 + 8;
        want = memo_bytes.substr(start, test::U32LE(memo_bytes, start - 4));
        want = want.substr(0, want.find('\x1F'));
        EXPECT_EQ(texts[i], want.substr(0, texts[i].size()));
      }
      EXPECT_EQ(Shown(want), memos[i]) << "record " << i + 1;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, EngineWrittenTest, ::testing::Values(131, 139, 245),
                         [](const auto& info) { return "Kind" + std::to_string(info.param); });

}  // namespace
}  // namespace kx
