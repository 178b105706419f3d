#include "utils/log.hpp"

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

namespace lorvane::log {

namespace {

// A local-time text that changes once a second, made once a second per
// thread: write(stamp, size, now) fills stamp and returns its length.
template <class Write>
std::string_view PerSecond(Write write) {
  thread_local std::time_t cached = -1;
  thread_local char stamp[40];
  thread_local std::size_t length = 0;
  std::time_t now = std::time(nullptr);
  if (now != cached) {
    std::tm local{};
    localtime_r(&now, &local);
    length = write(stamp, sizeof stamp, local);
    cached = now;
  }
  return {stamp, length};
}

}  // namespace

std::string_view LocalStamp() {
  return PerSecond([](char* stamp, std::size_t size, const std::tm& local) {
    return std::strftime(stamp, size, "%Y/%m/%d %H:%M:%S", &local);
  });
}

std::string_view Rfc3339Stamp() {
  return PerSecond([](char* stamp, std::size_t size, const std::tm& local) {
    // strftime writes the offset as +hhmm; RFC 3339 wants +hh:mm.
    std::size_t length = std::strftime(stamp, size - 1, "%Y-%m-%dT%H:%M:%S%z", &local);
    if (length >= 5) {
      stamp[length + 1] = '\0';
      stamp[length] = stamp[length - 1];
      stamp[length - 1] = stamp[length - 2];
      stamp[length - 2] = ':';
      ++length;
    }
    return length;
  });
}

std::string Printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7f) {
      out += fmt::format("\\x{:02x}", c);
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

namespace {

void WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t w = ::write(fd, text.data(), text.size());
    if (w <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(w));
  }
}

constexpr std::size_t kFlushSize = 64 * 1024;
constexpr auto kFlushEvery = std::chrono::milliseconds(100);

// Lines wait here for the flusher. A writer swaps them out under the lock
// and writes them after releasing it, so a thread adding a line never waits
// for a system call; one writer at a time keeps the batches in order.
struct Pending {
  std::mutex mu;  // lines and stopping
  std::condition_variable wake;
  std::string lines;
  bool stopping = false;
  std::mutex writing;  // batch, and the order of writes
  std::string batch;   // kept between writes, so its capacity is reused
  std::thread flusher;

  void WriteOut() {
    std::lock_guard writer(writing);
    {
      std::lock_guard lock(mu);
      lines.swap(batch);
    }
    WriteAll(STDOUT_FILENO, batch);
    batch.clear();
  }

  void Run() {
    bool stop = false;
    while (!stop) {
      {
        std::unique_lock lock(mu);
        wake.wait_for(lock, kFlushEvery, [this] { return stopping; });
        stop = stopping;
      }
      WriteOut();
    }
  }
};

// Never destroyed: lines may still come from threads that outlive main's
// static objects. The flusher is joined at exit, after a last write.
Pending& Buffer() {
  static Pending* pending = new Pending;
  return *pending;
}

void StopFlusher() {
  Pending& p = Buffer();
  {
    std::lock_guard lock(p.mu);
    p.stopping = true;
  }
  p.wake.notify_one();
  if (p.flusher.joinable()) p.flusher.join();
  p.WriteOut();
}

}  // namespace

namespace {
thread_local std::string_view current_request;
}  // namespace

RequestScope::RequestScope(std::string_view id) : previous_(std::exchange(current_request, id)) {}
RequestScope::~RequestScope() { current_request = previous_; }

void Line(std::string_view message) {
  std::string line(LocalStamp());
  line += ' ';
  if (!current_request.empty()) {
    line += '[';
    line += current_request;
    line += "] ";
  }
  line += message;
  if (line.back() != '\n') line += '\n';
  // One write per line keeps lines from different threads whole.
  WriteAll(STDERR_FILENO, line);
}

void Out(std::string_view line) {
  Pending& p = Buffer();
  static std::once_flag started;
  std::call_once(started, [&p] {
    p.flusher = std::thread([&p] { p.Run(); });
    std::atexit(StopFlusher);
  });
  bool write_now;
  {
    std::lock_guard lock(p.mu);
    p.lines += line;
    // After exit has stopped the flusher, nobody else would write it.
    write_now = p.lines.size() >= kFlushSize || p.stopping;
  }
  if (write_now) p.WriteOut();
}

void Flush() { Buffer().WriteOut(); }

void Fatal(std::string_view message) {
  Flush();
  Line(message);
  std::fflush(nullptr);
  std::_Exit(1);
}

}  // namespace lorvane::log
