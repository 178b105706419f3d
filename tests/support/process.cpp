/*
 * Starts and watches child processes for tests and offers helpers for ports, scratch folders and
 * stopping a process. ChildProcess forks and execs a program with a small built environment, sends
 * its stdout and stderr to files in its folder and reads them back on request. Wait polls waitpid
 * and caches the exit status, and the destructor kills and reaps a child whose status was never
 * collected. FrozenProcess stops a process with SIGSTOP and reads /proc until each of its threads
 * shows state T.
 */
#include "support/process.hpp"

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

namespace lorvane::test {

namespace {
// Reads the whole file on each call; a missing file gives an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}
}  // namespace

ChildProcess::ChildProcess(const std::string& program, const std::string& dir,
                           const std::map<std::string, std::string>& env,
                           const std::vector<std::string>& args)
    : out_path_(dir + "/stdout.log"), err_path_(dir + "/stderr.log") {
  std::vector<std::string> entries;
  const char* path = std::getenv("PATH");
  // The child inherits nothing but these entries; PATH falls back to /usr/bin:/bin when unset.
  entries.push_back(std::string("PATH=") + (path ? path : "/usr/bin:/bin"));
  // TZ, and the sanitizer settings so that a report in the child fails the
  // test as it would in the test binary itself.
  for (const char* name : {"TZ", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS"}) {
    const char* value = std::getenv(name);
    // A name also given in env is taken from env instead, so it appears once.
    if (value && !env.count(name)) entries.push_back(std::string(name) + "=" + value);
  }
  for (const auto& [k, v] : env) entries.push_back(k + "=" + v);
  std::vector<char*> envp;
  // envp points into entries, which stay alive in the child until execve replaces it.
  for (auto& e : entries) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    int out = ::open(out_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = ::open(err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Exit code 127 marks a setup or exec failure, and Wait reports it as 127.
    if (out < 0 || err < 0 || ::chdir(dir.c_str()) != 0) ::_exit(127);
    ::dup2(out, STDOUT_FILENO);
    ::dup2(err, STDERR_FILENO);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execve(program.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
}

ChildProcess::~ChildProcess() {
  // A child already reaped by Wait is not signalled; otherwise SIGKILL and waitpid reap it so no
  // zombie remains.
  if (pid_ > 0 && !status_) {
    ::kill(pid_, SIGKILL);
    int st = 0;
    ::waitpid(pid_, &st, 0);
  }
}

void ChildProcess::Signal(int signo) const { ::kill(pid_, signo); }

std::optional<int> ChildProcess::Wait(std::chrono::milliseconds timeout) {
  if (status_) return status_;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int st = 0;
    pid_t r = ::waitpid(pid_, &st, WNOHANG);
    if (r == pid_) {
      // A normal exit gives its code; death by a signal gives 128 plus the signal, so SIGKILL (9)
      // gives 137.
      status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      return status_;
    }
    // nullopt means still running; a later Wait can still collect the status.
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

std::string ChildProcess::Stdout() const { return ReadFile(out_path_); }
std::string ChildProcess::Stderr() const { return ReadFile(err_path_); }

bool ChildProcess::WaitForStderr(const std::string& text, std::chrono::milliseconds timeout) const {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (Stderr().find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // One last look after the deadline, so text written right at the end is not missed.
  return Stderr().find(text) != std::string::npos;
}

std::string MakeTempDir(const std::string& name) {
  // The pid keeps parallel test processes apart; an earlier folder of the same name is removed
  // first.
  auto dir = std::filesystem::temp_directory_path() / ("lorvane-" + name + "-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir.string();
}

unsigned short FreePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  // The socket is closed before returning, so the port is only likely to be free when the caller
  // binds it.
  return ntohs(addr.sin_port);
}

bool AllThreadsStopped(pid_t pid) {
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::ifstream stat(task.path() / "stat");
    std::string line;
    std::getline(stat, line);
    // The state field follows the last ')', since the command name in parentheses may itself hold
    // ')' or spaces.
    auto close = line.rfind(')');
    if (close == std::string::npos || close + 2 >= line.size() || line[close + 2] != 'T') return false;
  }
  // An error opening the task folder, as when the process is gone, gives false.
  return !ec;
}

FrozenProcess::FrozenProcess(pid_t pid) : pid_(pid) {
  frozen_ = ::kill(pid_, SIGSTOP) == 0;
  // Waits up to 500 × 10 ms, about 5 s, and stopped_ records whether every thread reached state T.
  for (int i = 0; frozen_ && i < 500 && !(stopped_ = AllThreadsStopped(pid_)); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

bool FrozenProcess::Resume() {
  if (!frozen_) return false;
  frozen_ = false;
  // SIGCONT is sent at most once, and only when SIGSTOP was delivered.
  return ::kill(pid_, SIGCONT) == 0;
}

}  // namespace lorvane::test
