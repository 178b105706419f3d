#pragma once
// A property that must hold for every input; a failure stops the fuzzer with
// the input saved as a crash file.

#include <cstdio>
#include <cstdlib>
#include <string_view>

#define FUZZ_CHECK(condition)                                                               \
  do {                                                                                      \
    if (!(condition)) {                                                                     \
      std::fprintf(stderr, "%s:%d: property failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                         \
    }                                                                                       \
  } while (0)

namespace lorvane::fuzz {

// Splits fuzz input into fields at a separator byte, so that one input can
// carry several texts; missing fields are empty.
template <std::size_t N>
struct Fields {
  std::string_view at[N];
  Fields(std::string_view input, char separator) {
    for (std::size_t i = 0; i < N; ++i) {
      auto end = i + 1 == N ? std::string_view::npos : input.find(separator);
      at[i] = input.substr(0, end);
      input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
    }
  }
};

}  // namespace lorvane::fuzz
