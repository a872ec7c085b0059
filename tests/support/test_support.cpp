// Temporary directories, files and child processes for the tests.
#include "support/test_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

namespace kx::test {

// Gives tests scratch directories, whole-file reads and writes, and child processes driven through
// pipes. ChildProcess forks with pipes on the child's standard streams; Send writes lines,
// ReadLine takes them from a buffer shared with ReadAllOutput, and Wait, Kill or the destructor
// reaps the child. status_ stays negative until the exit status is known, which keeps a reaped pid
// from being signalled or waited for again. The last functions let the test program serve as its
// own child: routines registered by name are looked up by RunChildIfAsked.
TempDir::TempDir() {
  std::random_device rd;
  auto base = std::filesystem::temp_directory_path();
  for (int attempt = 0;; ++attempt) {
    auto candidate = base / ("kx-test-" + std::to_string(getpid()) + "-" + std::to_string(rd()));
    std::error_code ec;
    // create_directory returns false for a name that already exists, so a directory is taken, and
    // later removed, only if this call made it.
    if (std::filesystem::create_directory(candidate, ec)) {
      path_ = candidate;
      return;
    }
    if (attempt > 100) throw std::runtime_error("cannot create a temporary directory");
  }
}

TempDir::~TempDir() {
  // With an error code remove_all reports a failed removal there instead of throwing out of a
  // destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

namespace {

int64_t NowMillis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Waits until fd is readable or the deadline passes.
bool WaitReadable(int fd, int64_t deadline) {
  for (;;) {
    // The time left is worked out anew on each turn, so signals that interrupt poll do not extend
    // the deadline. A closed pipe also makes poll return, and the caller's read then gives 0.
    int64_t left = deadline - NowMillis();
    if (left <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    int r = poll(&p, 1, static_cast<int>(left));
    if (r > 0) return true;
    if (r < 0 && errno != EINTR) return false;
  }
}

std::string ReadToEnd(int fd, int timeout_ms, std::string already = "") {
  // An error stream that was not captured has fd -1 and reads as empty.
  if (fd < 0) return already;
  int64_t deadline = NowMillis() + timeout_ms;
  char buffer[4096];
  while (WaitReadable(fd, deadline)) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    already.append(buffer, static_cast<size_t>(n));
  }
  return already;
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::string& working_dir, bool capture_stderr) {
  int in_pipe[2], out_pipe[2], err_pipe[2] = {-1, -1};
  // O_CLOEXEC closes the original pipe ends at exec, while the copies made by dup2 stay open.
  // Otherwise the child would hold the write end of its own input and never see it end.
  if (pipe2(in_pipe, O_CLOEXEC) != 0 || pipe2(out_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  if (capture_stderr && pipe2(err_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    dup2(in_pipe[0], 0);
    dup2(out_pipe[1], 1);
    if (capture_stderr) dup2(err_pipe[1], 2);
    // The directory changes before execv, so a relative program path is resolved inside
    // working_dir. _exit leaves without running the exit handlers copied from the test program.
    if (!working_dir.empty() && chdir(working_dir.c_str()) != 0) _exit(126);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  // The parent must drop the child's ends: with its own copy of the output's write end open, it
  // would never see the end of output.
  close(in_pipe[0]);
  close(out_pipe[1]);
  if (capture_stderr) close(err_pipe[1]);
  in_fd_ = in_pipe[1];
  out_fd_ = out_pipe[0];
  err_fd_ = err_pipe[0];
}

ChildProcess::~ChildProcess() {
  if (status_ < 0 && pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  for (int fd : {in_fd_, out_fd_, err_fd_})
    if (fd >= 0) close(fd);
}

void ChildProcess::Send(const std::string& line) {
  std::string data = line + "\n";
  const char* p = data.data();
  size_t left = data.size();
  while (left > 0) {
    ssize_t n = write(in_fd_, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      // The write fails here, rather than ending the test program, because the test main ignores
      // SIGPIPE.
      throw std::runtime_error("child's input is closed");
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
}

bool ChildProcess::ReadLine(std::string* line, int timeout_ms) {
  int64_t deadline = NowMillis() + timeout_ms;
  for (;;) {
    // The buffer is searched before any read, since one read may bring several lines: after
    // "a\nb\n" this call returns "a" and the next returns "b" without touching the pipe.
    size_t nl = out_buffer_.find('\n');
    if (nl != std::string::npos) {
      *line = out_buffer_.substr(0, nl);
      out_buffer_.erase(0, nl + 1);
      return true;
    }
    if (!WaitReadable(out_fd_, deadline)) return false;
    char buffer[4096];
    ssize_t n = read(out_fd_, buffer, sizeof buffer);
    if (n <= 0) return false;
    out_buffer_.append(buffer, static_cast<size_t>(n));
  }
}

std::string ChildProcess::Ask(const std::string& line, int timeout_ms) {
  Send(line);
  std::string reply;
  if (!ReadLine(&reply, timeout_ms)) return "<no reply to: " + line + ">";
  return reply;
}

void ChildProcess::CloseInput() {
  if (in_fd_ >= 0) close(in_fd_);
  // The -1 keeps a second call, or the destructor, from closing a descriptor number that has since
  // been reused.
  in_fd_ = -1;
}

int ChildProcess::Wait(int timeout_ms) {
  if (status_ >= 0) return status_;
  int64_t deadline = NowMillis() + timeout_ms;
  for (;;) {
    int st = 0;
    pid_t r = waitpid(pid_, &st, WNOHANG);
    if (r == pid_) {
      // An exit with 3 gives 3; a death by SIGKILL, signal 9, gives 137.
      status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      return status_;
    }
    if (NowMillis() > deadline) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &st, 0);
      status_ = 128 + SIGKILL;
      return status_;
    }
    usleep(2000);
  }
}

void ChildProcess::Kill() {
  if (status_ >= 0 || pid_ <= 0) return;
  kill(pid_, SIGKILL);
  int status = 0;
  waitpid(pid_, &status, 0);
  // The child may have ended by itself just before the signal, in which case its own exit status
  // is kept.
  status_ = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

std::string ChildProcess::ReadAllOutput(int timeout_ms) {
  // Text that ReadLine had read but not yet returned comes first.
  std::string all = ReadToEnd(out_fd_, timeout_ms, out_buffer_);
  out_buffer_.clear();
  return all;
}

std::string ChildProcess::ReadAllError(int timeout_ms) { return ReadToEnd(err_fd_, timeout_ms); }

KxShell::KxShell(const std::string& working_dir) : ChildProcess({KxTool(), "shell"}, working_dir) {}

std::vector<std::string> KxShell::AskLines(const std::string& line, int timeout_ms) {
  Send(line);
  std::vector<std::string> lines;
  // The timeout starts afresh for each line, so a long listing may take longer than timeout_ms in
  // all.
  for (std::string reply; ReadLine(&reply, timeout_ms);) {
    lines.push_back(reply);
    if (reply.rfind("OK", 0) == 0 || reply.rfind("Error", 0) == 0) return lines;
  }
  lines.push_back("<no end of reply to: " + line + ">");
  return lines;
}

int KxShell::Quit(int timeout_ms) {
  Send("quit");
  return Wait(timeout_ms);
}

RunResult Run(const std::vector<std::string>& argv, const std::string& working_dir) {
  ChildProcess child(argv, working_dir, true);
  // A program that reads its input sees the end at once instead of waiting.
  child.CloseInput();
  RunResult result;
  result.out = child.ReadAllOutput();
  result.err = child.ReadAllError();
  result.status = child.Wait();
  return result;
}

std::string KxTool() { return KX_TOOL_PATH; }
std::string FixturesDir() { return KX_FIXTURES_DIR; }

std::string SelfPath() {
  char buffer[4096];
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) throw std::runtime_error("cannot find the test program");
  return std::string(buffer, static_cast<size_t>(n));
}

namespace {
std::map<std::string, ChildMain>& Children() {
  // Registrations run while static objects of other source files are being initialized, in no
  // fixed order, so the map is created on first use.
  static std::map<std::string, ChildMain> children;
  return children;
}
}  // namespace

bool RegisterChild(const std::string& name, ChildMain main) {
  Children()[name] = main;
  return true;
}

std::vector<std::string> ChildArgv(const std::string& name, const std::vector<std::string>& args) {
  std::vector<std::string> argv{SelfPath(), "--kx-child", name};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

// Used by the test main.
int RunChildIfAsked(int argc, char** argv, bool* ran) {
  *ran = false;
  if (argc < 3 || std::string(argv[1]) != "--kx-child") return 0;
  *ran = true;
  auto it = Children().find(argv[2]);
  // 125 differs from the 126 and 127 that ChildProcess uses for a failed chdir or execv.
  if (it == Children().end()) return 125;
  std::vector<std::string> args(argv + 3, argv + argc);
  return it->second(args);
}

}  // namespace kx::test
