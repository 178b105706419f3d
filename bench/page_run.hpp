#pragma once
// What the page readers of the list benchmarks (naive_list, list_floor) share:
// each reading thread's record, and the one summary line they print.

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace bench {

// What one reading thread saw.
struct ThreadResult {
  std::vector<double> latencies_ms;
  long long errors = 0;
  std::string failure;
};

inline double Percentile(const std::vector<double>& sorted, double p) {
  if (sorted.empty()) return 0;
  auto index = static_cast<std::size_t>(p * static_cast<double>(sorted.size() - 1) + 0.5);
  return sorted[std::min(index, sorted.size() - 1)];
}

struct Summary {
  std::string line;  // "pages/s=... p50_ms=... p99_ms=... pages=... errors=... cpu_s=..."
  long long errors = 0;
};

// Merges the threads' records after a run of `elapsed` seconds; failures go
// to standard error under `program`. cpu_s is this process's user and
// system time so far.
inline Summary Summarise(const std::vector<ThreadResult>& results, double elapsed, const char* program) {
  std::vector<double> all;
  Summary summary;
  for (const auto& r : results) {
    all.insert(all.end(), r.latencies_ms.begin(), r.latencies_ms.end());
    summary.errors += r.errors;
    if (!r.failure.empty()) std::fprintf(stderr, "%s: %s\n", program, r.failure.c_str());
  }
  std::sort(all.begin(), all.end());
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  char line[256];
  std::snprintf(line, sizeof line, "pages/s=%.1f p50_ms=%.2f p99_ms=%.2f pages=%zu errors=%lld cpu_s=%.3f",
                static_cast<double>(all.size()) / elapsed, Percentile(all, 0.50), Percentile(all, 0.99),
                all.size(), summary.errors, seconds(usage.ru_utime) + seconds(usage.ru_stime));
  summary.line = line;
  return summary;
}

}  // namespace bench
