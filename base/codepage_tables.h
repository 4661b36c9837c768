#pragma once
// What the system's conversion tables supply to the code page: one file per system
// (icu_codepage.cpp, win32_codepage.cpp) implements these; codepage.cpp builds the rest
// of the interface on them. Only the code page's own sources include it.

#include <string>

#include "base/text.h"

namespace brimlow {

// GBK bytes -> UTF-16 code units: invalid bytes become U+FFFD, a lone lead byte too.
std::u16string gbk_to_units(const Text& text);

}  // namespace brimlow
