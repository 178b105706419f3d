#pragma once
// Runs the built server executable as a child process for the tests that only
// a process shows: exit codes, log lines, signals.

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace lorvane::test {

class ChildProcess {
 public:
  // Starts program in dir with exactly the given environment (plus PATH, TZ
  // and the sanitizer settings);
  // standard output and error go to files in dir.
  ChildProcess(const std::string& program, const std::string& dir,
               const std::map<std::string, std::string>& env, const std::vector<std::string>& args = {});
  ~ChildProcess();  // kills the child if it is still running

  void Signal(int signo) const;
  pid_t Pid() const { return pid_; }
  // The exit status, or nothing if the child is still running at the timeout.
  // A child ended by a signal reports 128 + the signal number.
  std::optional<int> Wait(std::chrono::milliseconds timeout);
  std::string Stdout() const;
  std::string Stderr() const;
  // Waits until standard error contains text (or the timeout passes).
  bool WaitForStderr(const std::string& text, std::chrono::milliseconds timeout) const;

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
  std::string out_path_;
  std::string err_path_;
};

// True once every thread of process pid is stopped (SIGSTOP): kill() returns
// before they all have, and one still running could answer.
bool AllThreadsStopped(pid_t pid);

// Freezes a process (a database server) with SIGSTOP and waits up to 5 s
// until every thread of it has stopped; lets it run again (SIGCONT) on
// Resume or at the end of the scope, whichever comes first.
class FrozenProcess {
 public:
  explicit FrozenProcess(pid_t pid);
  ~FrozenProcess() { Resume(); }
  FrozenProcess(const FrozenProcess&) = delete;
  FrozenProcess& operator=(const FrozenProcess&) = delete;
  // Whether every thread stopped.
  bool Stopped() const { return stopped_; }
  bool Resume();

 private:
  pid_t pid_;
  bool frozen_ = false;
  bool stopped_ = false;
};

// A fresh empty directory under the test temp directory.
std::string MakeTempDir(const std::string& name);
// A TCP port on 127.0.0.1 that nothing listens on right now.
unsigned short FreePort();

}  // namespace lorvane::test
