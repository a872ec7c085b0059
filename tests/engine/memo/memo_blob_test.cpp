// Binary objects: streams in and out of each kind, every byte value, the
// place a rewritten object takes, the OEM conversion, and empty objects.
#include <cstring>

#include "memo_fixture.h"
#include "platform/os/codepage.h"

namespace kx {
namespace {

using test::MemoTest;
using test::U32LE;

class BlobKindTest : public MemoTest, public ::testing::WithParamInterface<uint8_t> {};

TEST_P(BlobKindTest, EveryByteValueRoundTrips) {
  Create(GetParam());
  const std::string bytes = AllBytes() + AllBytes();  // $1A and NUL twice, in the middle
  const int32_t whole = WriteBlob(bytes.data(), static_cast<uint16_t>(bytes.size()));
  ASSERT_NE(0, whole) << test::EngineError();
  EXPECT_EQ(GetParam() == 131, whole < 0);

  // In pieces through a stream of undeclared size.
  const int32_t streamed = CreateBlobDescriptor(0, smWrite, 0);
  ASSERT_NE(0, streamed) << test::EngineError();
  for (size_t at = 0; at < bytes.size(); at += 100)
    ASSERT_EQ(static_cast<int32_t>(std::min<size_t>(100, bytes.size() - at)),
              WriteBlobStream(bytes.data() + at, static_cast<int32_t>(std::min<size_t>(100, bytes.size() - at))));
  DestroyBlobDescriptor();
  ASSERT_EQ(0, DBFError) << test::EngineError();

  for (int32_t block : {whole, streamed}) {
    EXPECT_EQ(bytes, ReadObject(block));
    char first[300];
    ASSERT_EQ(300, ReadBlob(block, first, sizeof first));
    char rest[400];
    ASSERT_EQ(212, ReadBlobNext(rest, sizeof rest));
    EXPECT_EQ(bytes, std::string(first, 300) + std::string(rest, 212));
  }
  // The header form holds its own length: reading through the file's end
  // or a neighbour is impossible.
  EXPECT_EQ(512, SeekBlobStream(0, 2));
}

TEST_P(BlobKindTest, CopiesIntoEachKindKeepTheBytes) {
  Create(GetParam(), 0, "src");
  const std::string bytes = AllBytes();
  const int32_t source = WriteBlob(bytes.data(), static_cast<uint16_t>(bytes.size()));
  const uint8_t source_area = Selected;
  for (uint8_t kind : {uint8_t{131}, uint8_t{139}, uint8_t{245}}) {
    Select(2);
    Create(kind, 0, "dst" + std::to_string(kind));
    const int32_t copy = CopyMemo(source_area, source);
    ASSERT_NE(0, copy) << test::EngineError();
    EXPECT_EQ(kind == 131, copy < 0);
    EXPECT_EQ(bytes, ReadObject(copy)) << int{GetParam()} << " to " << int{kind};
    CloseArea();
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, BlobKindTest, ::testing::Values(131, 139, 245),
                         [](const auto& info) { return "Kind" + std::to_string(info.param); });

TEST_F(MemoTest, Dbase3ObjectStartsWithItsNegatedBlock) {
  Create(131);
  const int32_t reference = CreateBlobDescriptor(0, smWrite, 0);
  EXPECT_EQ(-1, reference);
  EXPECT_EQ(smWrite, GetBlobDescriptorMode());
  EXPECT_EQ(5, WriteBlobStream("hello", 5));
  DestroyBlobDescriptor();
  EXPECT_EQ(smNone, GetBlobDescriptorMode());
  const std::string bytes = MemoBytes();
  EXPECT_EQ(std::string("\xFF\xFF\x08\x00\x0D\x00\x00\x00"
                        "hello",
                        13),
            bytes.substr(512, 13));
  EXPECT_EQ("hello", ReadObject(reference));
}

TEST_F(MemoTest, Dbase3TextReadsToItsEndMark) {
  Create(131);
  const int32_t first = AddMemo("first text");
  AddMemo("second");
  ASSERT_EQ(-1, CreateBlobDescriptor(first, smRead, 0));  // a kind-131 reference
  EXPECT_EQ(10, SeekBlobStream(0, 2));                    // the end found by reading
  EXPECT_EQ(3, SeekBlobStream(3, 0));
  char buffer[100];
  EXPECT_EQ(7, ReadBlobStream(buffer, sizeof buffer));
  EXPECT_EQ(" text", std::string(buffer + 2, 5));
  EXPECT_EQ(0, ReadBlobStream(buffer, sizeof buffer));
  DestroyBlobDescriptor();
  ASSERT_EQ(-1, CreateBlobDescriptor(first, smRead, 0));
  EXPECT_EQ(10, ReadBlobStream(buffer, sizeof buffer));  // stops at the $1A
  EXPECT_EQ(10, SeekBlobStream(0, 1));
  DestroyBlobDescriptor();
}

TEST_F(MemoTest, RewrittenObjectReusesItsGroupWhileItFits) {
  Create(139);
  const int32_t memo = AddMemo(std::string(100, 'm'));
  const int32_t neighbour = AddMemo("neighbour");
  const std::string three_hundred(300, 'a'), six_hundred(600, 'b');
  EXPECT_EQ(memo, WriteBlobLow(memo, three_hundred.data(), 300));
  EXPECT_EQ(three_hundred, ReadObject(memo));
  EXPECT_EQ(0u, U32LE(MemoBytes(), 32));
  const int32_t moved = WriteBlobLow(memo, six_hundred.data(), 600);
  EXPECT_EQ(3, moved);
  EXPECT_EQ(1u, U32LE(MemoBytes(), 32));
  EXPECT_EQ(three_hundred, ReadObject(memo));
  EXPECT_EQ(six_hundred, ReadObject(moved));
  EXPECT_EQ("neighbour", ReadObject(neighbour));

  EXPECT_EQ(0, WriteBlobLow(moved, nullptr, 0));  // removes it: its two blocks are dead
  EXPECT_EQ(0, DBFError) << test::EngineError();
  EXPECT_EQ(3u, U32LE(MemoBytes(), 32));
  EXPECT_DOUBLE_EQ(1 - 3.0 / 4, ActiveMemos());

  // Kinds 131 and 245 always append.
  Create(245, 0, "fox");
  const int32_t fox = WriteBlob("abc", 3);
  EXPECT_LT(fox, WriteBlobLow(fox, "x", 1));
}

TEST_F(MemoTest, EmptyFieldReadsAsNothing) {
  Create(139);
  AddMemo("something");
  char buffer[64];
  std::memset(buffer, '#', sizeof buffer);
  EXPECT_EQ(0, ReadBlob(0, buffer, sizeof buffer));
  EXPECT_EQ(0, DBFError) << test::EngineError();
  EXPECT_EQ('#', buffer[0]);
  EXPECT_EQ(0, SeekBlobStream(0, 2));
  DestroyBlobDescriptor();

  // An object opened for writing and left empty still names an object.
  const int32_t empty = CreateBlobDescriptor(0, smWrite, 0);
  DestroyBlobDescriptor();
  EXPECT_EQ("", ReadObject(empty));
  EXPECT_EQ(0, DBFError) << test::EngineError();

  // A block past the end of the file is refused, with the descriptor reset.
  EXPECT_EQ(0, CreateBlobDescriptor(40, smRead, 0));
  EXPECT_EQ(1003, DBFError);
  EXPECT_EQ(smNone, GetBlobDescriptorMode());
}

TEST_F(MemoTest, DeclaredSizeBoundsTheStream) {
  Create(139);
  const int32_t block = CreateBlobDescriptor(0, smWrite, 4);
  EXPECT_EQ(4, WriteBlobStream("abcdef", 6));
  EXPECT_EQ(0, WriteBlobStream("gh", 2));
  DestroyBlobDescriptor();
  EXPECT_EQ("abcd", ReadObject(block));
}

TEST_F(MemoTest, OemConversionIsDecidedOnceForTheObject) {
  Create(139);
  // Text: converted to the OEM page on the way in, back on the way out.
  const std::string text = "Caf\xE9 cr\xE8me";  // ANSI
  const std::string kept = text;
  const int32_t converted = CreateBlobDescriptorOem(true, 0, smWrite);
  EXPECT_EQ(static_cast<int32_t>(text.size()), WriteBlobStream(text.data(), static_cast<int32_t>(text.size())));
  DestroyBlobDescriptor();
  EXPECT_EQ(kept, text);  // the caller's bytes are left alone
  EXPECT_EQ(os::AnsiToOem(text), ReadObject(converted));
  CreateBlobDescriptorOem(true, converted, smRead);
  char buffer[64];
  const int32_t got = ReadBlobStream(buffer, sizeof buffer);
  EXPECT_EQ(text, std::string(buffer, got));
  DestroyBlobDescriptor();

  // Binary: a zero byte in the first piece leaves every piece as it is.
  const std::string binary = std::string("\0\xE9", 2) + std::string(40, '\xE8');
  const int32_t raw = CreateBlobDescriptorOem(true, 0, smWrite);
  WriteBlobStream(binary.data(), 2);
  WriteBlobStream(binary.data() + 2, static_cast<int32_t>(binary.size() - 2));
  DestroyBlobDescriptor();
  EXPECT_EQ(binary, ReadObject(raw));
  CreateBlobDescriptorOem(true, raw, smRead);
  std::string back;
  for (int32_t n; (n = ReadBlobStream(buffer, 10)) > 0;) back.append(buffer, n);
  DestroyBlobDescriptor();
  EXPECT_EQ(binary, back);
}

TEST_F(MemoTest, WriteDescriptorOwnsTheEndOfTheFile) {
  Create(139);
  const int32_t object = CreateBlobDescriptor(0, smWrite, 0);
  ASSERT_NE(0, object);
  // Another write in the same area would land where the object grows.
  EXPECT_EQ(0, AddMemo("meanwhile"));
  EXPECT_EQ(1017, DBFError);
  EXPECT_EQ(smWrite, GetBlobDescriptorMode());
  EXPECT_EQ(3, WriteBlobStream("end", 3));
  DestroyBlobDescriptor();
  EXPECT_EQ("end", ReadObject(object));
  EXPECT_NE(0, AddMemo("afterwards"));
}

TEST_F(MemoTest, CodedTableCodesMemoData) {
  // A byte-wise routine, as memo coding requires.
  static constexpr uint8_t kKey = 0x5A;
  struct Xor {
    static void Code(uint8_t* data, uint16_t count) {
      for (uint16_t i = 0; i < count; ++i) data[i] ^= kKey;
    }
  };
  for (uint8_t kind : {uint8_t{131}, uint8_t{139}, uint8_t{245}}) {
    const std::string name = "c" + std::to_string(kind);
    Create(kind, 0, name);
    CloseArea();
    UseEncrypted(Table(name) + " EXCLUSIVE", nullptr, 0, &Xor::Code, &Xor::Code);
    ASSERT_EQ(0, DBFError) << test::EngineError();
    const std::string text = "coded text\r\nline two";
    const int32_t block = WriteText(text);
    const int32_t added = AddMemo("added");
    const int32_t blob = WriteBlob(AllBytes().data(), 256);
    EXPECT_EQ(text, ReadObject(block)) << int{kind};
    EXPECT_EQ("added", ReadObject(added)) << int{kind};
    EXPECT_EQ(AllBytes(), ReadObject(blob)) << int{kind};
    EXPECT_EQ(std::string::npos, MemoBytes().find("coded text")) << int{kind};
  }
}

}  // namespace
}  // namespace kx
