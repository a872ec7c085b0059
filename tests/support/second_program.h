// A test's second program: a child of the test program that takes commands
// on its standard input, one a line, and answers each with one line; and
// the holders the tests of sharing run in it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/os/file.h"
#include "support/test_support.h"

namespace kx::test {

// The child's side. The next command: "quit" at the end of the input.
std::string ReadCommand();
// Writes one line and flushes it, since the test waits for it.
void Reply(const std::string& text);
// Replies answer(command) to each command until "quit".
void ServeCommands(const std::function<std::string(const std::string&)>& answer);

// The test's side: the number a reply starts with, -999 when none.
int ReplyNumber(const std::string& reply);

// Another open of one file, with its byte-range locks: in this process, or
// in a second program. Each call returns the file layer's result code.
class FileHolder {
 public:
  explicit FileHolder(bool other_process);
  int Open(const std::string& path, uint16_t mode);
  int Create(const std::string& path, uint16_t mode);
  int Lock(uint64_t offset, uint64_t length);
  int Unlock(uint64_t offset, uint64_t length);
  int Test(uint64_t offset, uint64_t length);
  int ChangeMode(uint16_t mode);
  int Close();

 private:
  int Ask(const std::string& command);
  os::File file_;
  std::unique_ptr<ChildProcess> child_;
};

// A second program that opens a table (USE text, then the index list when
// one is given, "" for the production index) and holds it until released.
class TableHolder {
 public:
  explicit TableHolder(const std::string& use_text);
  TableHolder(const std::string& use_text, const std::string& index_list);
  ~TableHolder();
  TableHolder(const TableHolder&) = delete;
  TableHolder& operator=(const TableHolder&) = delete;

  // DBFError of the second program's open; -1 when it did not answer.
  int opened() const { return opened_; }
  // Closes the table in the second program; its exit status.
  int Release();

 private:
  explicit TableHolder(const std::vector<std::string>& args);
  ChildProcess child_;
  int opened_ = -1;
};

}  // namespace kx::test
