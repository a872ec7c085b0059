// The command loop of the tests' second programs and the holders run in it.
#include "support/second_program.h"

#include <charconv>
#include <iostream>
#include <sstream>

#include "engine/index/kxndx.h"
#include "engine/table/dbf4.h"

namespace kx::test {

// Runs both ends of a line protocol in which each command gets one reply. In the child,
// ServeCommands loops over ReadCommand and Reply until "quit"; in the test, FileHolder and
// TableHolder start such a child and turn its replies into numbers. FileHolder's calls go straight
// to its own file or travel as text to a child, where another FileHolder carries them out.
// TableHolder's child opens its table at once and keeps it open until its input ends.
std::string ReadCommand() {
  std::string line;
  if (!std::getline(std::cin, line)) return "quit";
  while (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

void Reply(const std::string& text) { std::cout << text << std::endl; }

void ServeCommands(const std::function<std::string(const std::string&)>& answer) {
  for (std::string command; (command = ReadCommand()) != "quit";) Reply(answer(command));
}

// from_chars leaves value alone when the text starts with no number, so "-1" gives -1, while the
// "<no reply to: ...>" text of ChildProcess::Ask gives -999.
int ReplyNumber(const std::string& reply) {
  int value = -999;
  std::from_chars(reply.data(), reply.data() + reply.size(), value);
  return value;
}

namespace {

// "open MODE PATH", "create MODE PATH", "lock|unlock|test OFFSET LENGTH",
// "chmode MODE", "close"; each answered with the result code.
int FileHolderMain(const std::vector<std::string>&) {
  FileHolder file(false);
  ServeCommands([&file](const std::string& command) {
    std::istringstream words(command);
    std::string verb;
    words >> verb;
    // An unknown verb falls through every branch and is answered with this -1.
    int reply = -1;
    if (verb == "open" || verb == "create") {
      unsigned mode = 0;
      std::string path;
      // Skipping the blank here lets getline take the rest of the line, so a path may contain
      // spaces: "open 66 /tmp/a b.dbf" gives mode 66 and path "/tmp/a b.dbf".
      words >> mode >> std::ws;
      std::getline(words, path);
      const auto mode16 = static_cast<uint16_t>(mode);
      reply = verb == "open" ? file.Open(path, mode16) : file.Create(path, mode16);
    } else if (verb == "lock" || verb == "unlock" || verb == "test") {
      uint64_t offset = 0, length = 0;
      words >> offset >> length;
      reply = verb == "lock"     ? file.Lock(offset, length)
              : verb == "unlock" ? file.Unlock(offset, length)
                                 : file.Test(offset, length);
    } else if (verb == "chmode") {
      unsigned mode = 0;
      words >> mode;
      reply = file.ChangeMode(static_cast<uint16_t>(mode));
    } else if (verb == "close") {
      reply = file.Close();
    }
    return std::to_string(reply);
  });
  return 0;
}
KX_TEST_CHILD("file-holder", FileHolderMain);

// Replies the DBFError of the open, then holds the table until "quit".
int TableHolderMain(const std::vector<std::string>& args) {
  ResetEngine();
  Use(args.at(0));
  // The number of arguments, not an empty string, tells whether an index list was given. The reply
  // below carries the error of whichever step failed.
  if (DBFError == 0 && args.size() > 1) SetIndexTo(args[1]);
  Reply(std::to_string(DBFError));
  // Nothing is left to command; the loop only keeps the process, and so its open table, alive.
  ServeCommands([](const std::string&) { return "?"; });
  CloseDatabases();
  return 0;
}
KX_TEST_CHILD("table-holder", TableHolderMain);

}  // namespace

FileHolder::FileHolder(bool other_process) {
  // A null child_ is what sends every later call to file_ in this process.
  if (other_process) child_ = std::make_unique<ChildProcess>(ChildArgv("file-holder", {}));
}

int FileHolder::Open(const std::string& path, uint16_t mode) {
  return child_ ? Ask("open " + std::to_string(mode) + " " + path) : file_.Open(path, mode);
}

int FileHolder::Create(const std::string& path, uint16_t mode) {
  return child_ ? Ask("create " + std::to_string(mode) + " " + path) : file_.Create(path, mode);
}

int FileHolder::Lock(uint64_t offset, uint64_t length) {
  return child_ ? Ask("lock " + std::to_string(offset) + " " + std::to_string(length))
                : file_.TryLockRange(offset, length);
}

int FileHolder::Unlock(uint64_t offset, uint64_t length) {
  return child_ ? Ask("unlock " + std::to_string(offset) + " " + std::to_string(length))
                : file_.UnlockRange(offset, length);
}

int FileHolder::Test(uint64_t offset, uint64_t length) {
  return child_ ? Ask("test " + std::to_string(offset) + " " + std::to_string(length))
                : file_.TestRange(offset, length);
}

int FileHolder::ChangeMode(uint16_t mode) {
  return child_ ? Ask("chmode " + std::to_string(mode)) : file_.ChangeMode(mode);
}

int FileHolder::Close() { return child_ ? Ask("close") : file_.Close(); }

int FileHolder::Ask(const std::string& command) { return ReplyNumber(child_->Ask(command)); }

TableHolder::TableHolder(const std::string& use_text) : TableHolder(std::vector<std::string>{use_text}) {}

TableHolder::TableHolder(const std::string& use_text, const std::string& index_list)
    : TableHolder(std::vector<std::string>{use_text, index_list}) {}

TableHolder::TableHolder(const std::vector<std::string>& args) : child_(ChildArgv("table-holder", args)) {
  std::string line;
  if (child_.ReadLine(&line)) opened_ = ReplyNumber(line);
}

// A test may have called Release already: the input is then closed and Wait returns the stored
// status, so the second call changes nothing.
TableHolder::~TableHolder() { Release(); }

int TableHolder::Release() {
  // The end of its input tells it to quit, and cannot fail as a write can.
  child_.CloseInput();
  return child_.Wait();
}

}  // namespace kx::test
