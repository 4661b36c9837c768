#pragma once
// Shared by the fuzz targets: a property check that records the failing input, and the
// cutting of the fuzzer's bytes into the arguments a target needs.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/text.h"

// A broken property aborts, so libFuzzer keeps the input as a crash like any other finding.
#define FUZZ_CHECK(condition)                                                            \
  do {                                                                                   \
    if (!(condition)) {                                                                  \
      std::fprintf(stderr, "property failed at %s:%d: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                      \
    }                                                                                    \
  } while (false)

namespace brimlow::fuzz {

// A Text never holds NUL: the bytes of a random-length piece with its NULs dropped.
inline Text take_text(FuzzedDataProvider& data, std::size_t max_length = 4096) {
  Text text = data.ConsumeRandomLengthString(max_length);
  text.erase(std::remove(text.begin(), text.end(), '\0'), text.end());
  return text;
}

inline Text remaining_text(FuzzedDataProvider& data) {
  Text text = data.ConsumeRemainingBytesAsString();
  text.erase(std::remove(text.begin(), text.end(), '\0'), text.end());
  return text;
}

// 0-based offsets of the character starts of a GBK text, and its length at the end: a
// byte of 0x80 or above takes the byte after it along.
inline std::vector<bool> character_starts(const Text& text) {
  std::vector<bool> starts(text.size() + 1, false);
  for (std::size_t pos = 0; pos < text.size();) {
    starts[pos] = true;
    pos += (is_lead_byte(static_cast<unsigned char>(text[pos])) && pos + 1 < text.size()) ? 2 : 1;
  }
  starts[text.size()] = true;
  return starts;
}

}  // namespace brimlow::fuzz
