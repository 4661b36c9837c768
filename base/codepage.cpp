// The code page's system-independent part: byte orders, the UTF-8 spelling and the
// literals, over the tables of the system (codepage_tables.h).
#include "base/codepage.h"

#include <cstdint>

#include "base/codepage_tables.h"

namespace brimlow {
namespace {

// Writes the code point in the shortest UTF-8 form: one byte below 0x80, two below 0x800, three
// below 0x10000, four above. Example: 0x7F51 takes the three-byte branch and gives E7 BD 91.
void append_utf8(std::string& out, char32_t code_point) {
  if (code_point < 0x80) {
    out += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    out += static_cast<char>(0xC0 | (code_point >> 6));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    out += static_cast<char>(0xE0 | (code_point >> 12));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code_point >> 18));
    out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  }
}

}  // namespace

Bytes to_utf16(const Text& text, bool drop_terminator) {
  if (text.empty()) return {};
  const std::u16string units = gbk_to_units(text);
  Bytes bytes;
  bytes.reserve(units.size() * 2 + 2);
  for (char16_t unit : units) {
    // Low byte first: the unit 0x7F51 gives the bytes 51 7F.
    bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
  }
  if (!drop_terminator) {
    bytes.push_back(0);
    bytes.push_back(0);
  }
  return bytes;
}

Text from_utf16(const Bytes& utf16) {
  std::u16string units;
  units.reserve(utf16.size() / 2);
  // The condition i + 1 < size leaves out an odd last byte; a zero unit stops the loop, so nothing
  // after it is converted.
  for (std::size_t i = 0; i + 1 < utf16.size(); i += 2) {
    const auto unit = static_cast<char16_t>(utf16[i] | (utf16[i + 1] << 8));
    if (unit == 0) break;
    units.push_back(unit);
  }
  return from_utf16(std::u16string_view(units));
}

Text gbk(std::u16string_view utf16) { return from_utf16(utf16); }

std::string utf8_from_gbk(const Text& text) {
  // Converted without a terminator, so no zero unit reaches the loop below.
  const Bytes units = to_utf16(text, true);
  std::string out;
  // Only an estimate; the string grows past it as needed.
  out.reserve(text.size() * 3 / 2);
  for (std::size_t i = 0; i + 1 < units.size(); i += 2) {
    char32_t unit = static_cast<char32_t>(units[i] | (units[i + 1] << 8));
    // The i + 3 check keeps the low unit inside the bytes; a high unit without a low one goes to
    // append_utf8 on its own.
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 3 < units.size()) {
      const auto low = static_cast<char32_t>(units[i + 2] | (units[i + 3] << 8));
      if (low >= 0xDC00 && low <= 0xDFFF) {
        // Example: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, which append_utf8
        // writes in four bytes.
        unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        i += 2;
      }
    }
    append_utf8(out, unit);
  }
  return out;
}

}  // namespace brimlow
