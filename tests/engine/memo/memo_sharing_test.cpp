// Two programs writing memos into one table: the memo lock keeps each
// write whole, so no memo lands on another, in each kind.
#include <memory>

#include "engine/table/dbf4_locks.h"
#include "memo_fixture.h"
#include "support/second_program.h"

namespace kx {
namespace {

using test::MemoTest;

// A second program on the table: "hold" opens an object for writing and
// keeps it (and the memo lock), "finish" writes "child" into it, "add TEXT"
// appends a memo; each replies with a block and DBFError.
int MemoPeer(const std::vector<std::string>& args) {
  MemoTest::Reset();
  Use(args.at(0));
  if (DBFError != 0) return 1;
  test::ServeCommands([](const std::string& command) {
    int32_t block = 0;
    if (command == "hold") {
      block = CreateBlobDescriptor(0, smWrite, 0);
    } else if (command == "finish") {
      WriteBlobStream("child", 5);
      if (DBFError == 0) DestroyBlobDescriptor();
    } else if (command.rfind("add ", 0) == 0) {
      block = AddMemo(command.substr(4));
    }
    return std::to_string(block) + " " + std::to_string(DBFError);
  });
  CloseDatabases();
  return 0;
}
KX_TEST_CHILD("memo-peer", MemoPeer);

TEST_F(MemoTest, MemoLockHoldsOffTheOtherWriterBothWays) {
  Create(139);
  CloseArea();
  Open("t", "");  // shared
  test::ChildProcess peer(test::ChildArgv("memo-peer", {Table()}));

  const std::string held = peer.Ask("hold");
  ASSERT_EQ(" 0", held.substr(held.find(' '))) << held;
  const int32_t object = std::stoi(held);
  EXPECT_EQ(0, AddMemo("parent"));
  EXPECT_EQ(1017, DBFError);
  EXPECT_EQ("0 0", peer.Ask("finish"));
  const int32_t mine = AddMemo("parent");
  ASSERT_NE(0, mine) << test::EngineError();
  EXPECT_EQ("child", ReadObject(object));

  // And the other way round.
  const int32_t own = CreateBlobDescriptor(0, smWrite, 0);
  ASSERT_NE(0, own);
  EXPECT_EQ("0 1017", peer.Ask("add from the peer"));
  WriteBlobStream("mine", 4);
  DestroyBlobDescriptor();
  const std::string added = peer.Ask("add from the peer");
  EXPECT_EQ(" 0", added.substr(added.find(' '))) << added;
  peer.Send("quit");
  EXPECT_EQ(0, peer.Wait());
  EXPECT_EQ("mine", ReadObject(own));
  EXPECT_EQ("from the peer", ReadObject(std::stoi(added)));
  EXPECT_EQ("parent", ReadObject(mine));
}

class TwoWritersTest : public MemoTest, public ::testing::WithParamInterface<uint8_t> {};

std::string MemoFor(const char* who, int i) {
  std::string text = std::string(who) + " memo " + std::to_string(i) + " ";
  const size_t length = static_cast<size_t>((i * 389) % 1400 + 1);
  while (text.size() < length) text += static_cast<char>('a' + (text.size() + static_cast<size_t>(i)) % 26);
  return text;
}

TEST_P(TwoWritersTest, NoMemoLandsOnAnother) {
  constexpr int kEach = 60;
  Create(GetParam());
  for (int i = 0; i < 2 * kEach; ++i) AppendWith(0);
  CloseArea();
  Open("t", "");

  // The shell gets all its commands at once and works through them while
  // this program writes its own records.
  test::KxShell shell;
  ASSERT_EQ("OK", shell.Ask("use " + Table()));
  for (int i = 1; i <= kEach; ++i) {
    shell.Send("go " + std::to_string(kEach + i));
    shell.Send("rlock");
    shell.Send("replace NOTES with \"" + MemoFor("shell", i) + "\"");
    shell.Send("unlock");
  }
  for (int i = 1; i <= kEach; ++i) {
    Go(i);
    ASSERT_TRUE(RLock()) << test::EngineError();
    const std::string text = MemoFor("engine", i);
    int32_t block = 0;
    // A write that found the lock taken for too long fails whole; try again.
    for (int attempt = 0; attempt < 20 && block == 0; ++attempt) {
      switch (i % 4) {
        case 0:
          block = WriteText(text);
          break;
        case 1:
          block = AddMemo(text);
          break;
        case 2:
          block = WriteBlob(text.data(), static_cast<uint16_t>(text.size()));
          break;
        default:
          block = WinWriteMemo(text.c_str(), 0);
          break;
      }
      if (block == 0) {
        ASSERT_EQ(1017, DBFError) << test::EngineError();
      }
    }
    ASSERT_NE(0, block);
    SetRef(2, block);
    Replace();
    ASSERT_EQ(0, DBFError) << test::EngineError();
    Unlock();
  }
  std::vector<int> retry;
  for (int i = 1; i <= kEach; ++i) {
    std::string reply[4];
    for (std::string& r : reply) ASSERT_TRUE(shell.ReadLine(&r, 60000));
    EXPECT_EQ(std::to_string(kEach + i), reply[0]);
    EXPECT_EQ(".T.", reply[1]);
    if (reply[2] != "OK") {
      ASSERT_NE(std::string::npos, reply[2].find("1017")) << reply[2];
      retry.push_back(i);
    }
  }
  for (int i : retry) {
    shell.Ask("go " + std::to_string(kEach + i));
    shell.Ask("rlock");
    EXPECT_EQ("OK", shell.Ask("replace NOTES with \"" + MemoFor("shell", i) + "\""));
    shell.Ask("unlock");
  }
  EXPECT_EQ(0, shell.Quit());

  Open("t", "");
  for (int n = 1; n <= 2 * kEach; ++n) {
    Go(n);
    const std::string want = n <= kEach ? MemoFor("engine", n) : MemoFor("shell", n - kEach);
    EXPECT_EQ(want, ReadObject(Ref())) << "record " << n;
  }
  const std::string bytes = MemoBytes();
  const uint16_t block_size = CurrentWorkArea()->MemoArea->BlockSize;
  const uint32_t blocks = static_cast<uint32_t>((bytes.size() + block_size - 1) / block_size);
  EXPECT_EQ(blocks, GetParam() == 245 ? test::U32BE(bytes, 0) : test::U32LE(bytes, 0));
}

INSTANTIATE_TEST_SUITE_P(Kinds, TwoWritersTest, ::testing::Values(131, 139, 245),
                         [](const auto& info) { return "Kind" + std::to_string(info.param); });

}  // namespace
}  // namespace kx
