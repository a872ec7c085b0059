// Helpers shared by the tests: fresh temporary directories, files, child
// processes driven through pipes, and the engine's error state in messages.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace kx::test {

// A fresh directory under the system's temporary folder, removed at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::string File(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

std::string ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::string& bytes);

// A child process with its standard input and output on pipes (standard
// error is passed through unless captured).
class ChildProcess {
 public:
  ChildProcess(const std::vector<std::string>& argv, const std::string& working_dir = "", bool capture_stderr = false);
  ~ChildProcess();  // kills the child when still running
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  void Send(const std::string& line);  // writes line + "\n"
  // Reads one line of standard output (without its "\n"); false at end of
  // output or after timeout_ms.
  bool ReadLine(std::string* line, int timeout_ms = 10000);
  // Sends a line and returns the one line of reply.
  std::string Ask(const std::string& line, int timeout_ms = 10000);
  void CloseInput();
  int pid() const { return pid_; }
  // Waits for the end; returns the exit status (128 + signal when killed).
  int Wait(int timeout_ms = 30000);
  // Kills the child with SIGKILL, as a crash would, and waits for it.
  void Kill();
  std::string ReadAllOutput(int timeout_ms = 30000);
  std::string ReadAllError(int timeout_ms = 30000);

 private:
  int pid_ = -1;
  int in_fd_ = -1, out_fd_ = -1, err_fd_ = -1;
  std::string out_buffer_;
  int status_ = -1;
};

// kx shell as a child, in working_dir when one is given.
class KxShell : public ChildProcess {
 public:
  explicit KxShell(const std::string& working_dir = "");
  // Sends a list command and returns its reply lines, the closing "OK N"
  // or error line last.
  std::vector<std::string> AskLines(const std::string& line, int timeout_ms = 10000);
  // Says "quit" and waits for the end; the exit status.
  int Quit(int timeout_ms = 30000);
};

struct RunResult {
  int status = -1;
  std::string out, err;
};
RunResult Run(const std::vector<std::string>& argv, const std::string& working_dir = "");

// The path of the kx tool built with the tests.
std::string KxTool();
// The path of the running test program, to run it again as a child.
std::string SelfPath();
std::string FixturesDir();

// "DBFError=N: text" of the engine's last error, for assertion messages.
std::string EngineError();

// Resets the engine's error state and settings to their start-up values
// with errors recorded only (no halt), and closes every work area.
void ResetEngine();

// Child entry points: a test registers a routine under a name, and the test
// main runs it instead of the tests when started as `prog --kx-child NAME
// args...`; its return value is the exit status.
using ChildMain = int (*)(const std::vector<std::string>& args);
bool RegisterChild(const std::string& name, ChildMain main);
#define KX_TEST_CHILD(name, fn) static const bool kx_child_registered_##fn = ::kx::test::RegisterChild(name, fn)
std::vector<std::string> ChildArgv(const std::string& name, const std::vector<std::string>& args);

}  // namespace kx::test
