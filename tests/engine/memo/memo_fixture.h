// Shared by the memo tests: a fresh engine with the memo unit, tables with
// memo fields in a temporary directory, and the memo file's bytes.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/common/coding.h"
#include "engine/memo/memo.h"
#include "engine/table/dbf4.h"
#include "platform/os/file.h"
#include "platform/os/file_faults_internal.h"
#include "support/test_support.h"

namespace kx::test {

inline uint32_t U32LE(const std::string& bytes, size_t at) {
  return GetU32LE(reinterpret_cast<const uint8_t*>(bytes.data()), at);
}
inline uint32_t U32BE(const std::string& bytes, size_t at) {
  return GetU32BE(reinterpret_cast<const uint8_t*>(bytes.data()), at);
}

// A table with a character field NAME (field 1) and a memo field NOTES
// (field 2), created with the given memo kind and block size.
class MemoTest : public ::testing::Test {
 public:
  // The engine as at start-up, with the memo unit and defaults for memos.
  static void Reset() {
    ResetEngine();
    DefaultKXMemoType = 139;
    DefaultKXMemoBlockSize = 512;
    Wrap = false;
    Safety_On = false;
    MemoInit();
  }

 protected:
  void SetUp() override { Reset(); }
  void TearDown() override {
    os::SetWriteFaultHook(nullptr);
    Reset();
  }

  std::string Table(const std::string& name = "t") const { return dir_.File(name + ".dbf"); }

  // Creates the table (memo kind `kind`, blocks of `block_size`; 0 keeps
  // the default of the kind) and opens it exclusively in the selected area.
  void Create(uint8_t kind, uint16_t block_size = 0, const std::string& name = "t", int memo_fields = 1) {
    SetNewMemoType(kind);
    if (block_size != 0) DefaultKXMemoBlockSize = block_size;
    std::vector<FieldRecord> fields = {{"NAME", 'C', 10, 0}};
    for (int i = 0; i < memo_fields; ++i) fields.push_back({i == 0 ? "NOTES" : "MORE", 'M', 10, 0});
    dbfRecord created;
    CreateDbf(created, Table(name), static_cast<int32_t>(fields.size()), fields.data());
    ASSERT_EQ(0, DBFError) << EngineError();
    Open(name, " EXCLUSIVE");
  }
  void Open(const std::string& name = "t", const std::string& clauses = " EXCLUSIVE") {
    Use(Table(name) + clauses);
    ASSERT_EQ(0, DBFError) << EngineError();
    ASSERT_NE(nullptr, CurrentWorkArea()->MemoArea);
  }

  std::string MemoPath(const std::string& name = "t") const {
    const MemoAreaType* memo = CurrentWorkArea() != nullptr ? CurrentWorkArea()->MemoArea : nullptr;
    if (memo != nullptr) return memo->File.os_path();
    std::string dbt = dir_.File(name + ".dbt"), fpt = dir_.File(name + ".fpt");
    return os::FileExists(fpt) ? fpt : dbt;
  }
  std::string MemoBytes() const { return ReadFileBytes(MemoPath()); }

  static void SetRef(int field, int32_t block) { std::memcpy(FieldAddress(field), &block, sizeof block); }
  static int32_t Ref(int field = 2) {
    int32_t block;
    std::memcpy(&block, FieldAddress(field), sizeof block);
    return block;
  }
  // Appends a record whose memo field holds `block`.
  static void AppendWith(int32_t block, int field = 2) {
    ClearRecord();
    SetRef(field, block);
    Append();
    ASSERT_EQ(0, DBFError) << EngineError();
  }

  // The stored bytes of an object or memo, through a read descriptor.
  static std::string ReadObject(int32_t block) {
    std::string bytes;
    CreateBlobDescriptor(block, smRead, 0);
    if (DBFError != 0) return "<" + EngineError() + ">";
    char chunk[700];
    for (int32_t got; (got = ReadBlobStream(chunk, sizeof chunk)) > 0;) bytes.append(chunk, got);
    DestroyBlobDescriptor();
    return bytes;
  }
  // Writes text through a text stream opened for output; the new block.
  static int32_t WriteText(const std::string& text, int32_t block = 0) {
    MemoTextStream stream;
    AssignMemo(stream, block);
    EXPECT_EQ(0, stream.Rewrite());
    EXPECT_EQ(0, stream.Write(text));
    EXPECT_EQ(0, stream.Close()) << EngineError();
    return block;
  }
  // The lines a text stream reads from a memo.
  static std::vector<std::string> ReadLines(int32_t block) {
    std::vector<std::string> lines;
    MemoTextStream stream;
    AssignMemo(stream, block);
    EXPECT_EQ(0, stream.Reset()) << EngineError();
    while (!stream.Eof()) {
      std::string line;
      EXPECT_EQ(0, stream.ReadLn(&line));
      lines.push_back(line);
    }
    EXPECT_EQ(0, stream.Close());
    return lines;
  }
  static std::string AllBytes() {
    std::string bytes;
    for (int c = 0; c < 256; ++c) bytes += static_cast<char>(c);
    return bytes;
  }

  TempDir dir_;
};

}  // namespace kx::test
