#include "base/codepage.h"

#include <algorithm>
#include <cstdint>

#include "base/icu_converter.h"

namespace brimlow {
namespace {

IcuConverter open_gbk_converter() {
  IcuConverter converter = open_icu_converter(kGbkConverterName);
  if (!converter) return nullptr;
  // Characters without a GBK form come out as "?", not as ICU's default 0x1A.
  UErrorCode status = U_ZERO_ERROR;
  ucnv_setSubstChars(converter.get(), "?", 1, &status);
  return converter;
}

std::u16string gbk_to_units(const Text& text) {
  IcuConverter converter = open_gbk_converter();
  if (!converter || text.empty()) return {};
  std::u16string units(text.size() + 1, u'\0');  // GBK never yields more units than bytes
  UErrorCode status = U_ZERO_ERROR;
  const int32_t length =
      ucnv_toUChars(converter.get(), units.data(), static_cast<int32_t>(units.size()),
                    text.data(), static_cast<int32_t>(text.size()), &status);
  if (U_FAILURE(status)) return {};
  units.resize(static_cast<std::size_t>(length));
  return units;
}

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

std::u16string to_units(UConverter* converter, const Bytes& bytes) {
  const auto* source = reinterpret_cast<const char*>(bytes.data());
  const auto length = static_cast<int32_t>(bytes.size());
  std::u16string units(bytes.size() + 1, u'\0');
  UErrorCode status = U_ZERO_ERROR;
  int32_t needed = ucnv_toUChars(converter, units.data(), static_cast<int32_t>(units.size()),
                                 source, length, &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    units.assign(static_cast<std::size_t>(needed) + 1, u'\0');
    status = U_ZERO_ERROR;
    needed = ucnv_toUChars(converter, units.data(), static_cast<int32_t>(units.size()), source,
                           length, &status);
  }
  if (U_FAILURE(status)) return {};
  units.resize(static_cast<std::size_t>(needed));
  // Text ends at the first NUL.
  units.resize(std::min(units.size(), units.find(u'\0')));
  return units;
}

}  // namespace

Text from_utf16(std::u16string_view units) {
  units = units.substr(0, units.find(u'\0'));
  IcuConverter converter = open_gbk_converter();
  if (!converter || units.empty()) return {};
  // Every unit gives at most two bytes ("?" for a lone surrogate).
  Text out(units.size() * 2 + 1, '\0');
  UErrorCode status = U_ZERO_ERROR;
  const int32_t length =
      ucnv_fromUChars(converter.get(), out.data(), static_cast<int32_t>(out.size()),
                      units.data(), static_cast<int32_t>(units.size()), &status);
  if (U_FAILURE(status)) return {};
  out.resize(static_cast<std::size_t>(length));
  return text_from_bytes(out);
}

Bytes to_utf16(const Text& text, bool drop_terminator) {
  if (text.empty()) return {};
  const std::u16string units = gbk_to_units(text);
  Bytes bytes;
  bytes.reserve(units.size() * 2 + 2);
  for (char16_t unit : units) {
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
  for (std::size_t i = 0; i + 1 < utf16.size(); i += 2) {
    const auto unit = static_cast<char16_t>(utf16[i] | (utf16[i + 1] << 8));
    if (unit == 0) break;
    units.push_back(unit);
  }
  return from_utf16(std::u16string_view(units));
}

Text gbk(std::u16string_view utf16) { return from_utf16(utf16); }

std::string utf8_from_gbk(const Text& text) {
  const Bytes units = to_utf16(text, true);
  std::string out;
  out.reserve(text.size() * 3 / 2);
  for (std::size_t i = 0; i + 1 < units.size(); i += 2) {
    char32_t unit = static_cast<char32_t>(units[i] | (units[i + 1] << 8));
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 3 < units.size()) {
      const auto low = static_cast<char32_t>(units[i + 2] | (units[i + 3] << 8));
      if (low >= 0xDC00 && low <= 0xDFFF) {
        unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        i += 2;
      }
    }
    append_utf8(out, unit);
  }
  return out;
}

std::optional<Text> decode_to_gbk(const Bytes& bytes, const char* converter_name) {
  if (bytes.size() > static_cast<std::size_t>(INT32_MAX / 2)) return std::nullopt;
  IcuConverter converter = open_icu_converter(converter_name);
  if (!converter) return std::nullopt;
  return from_utf16(to_units(converter.get(), bytes));
}

}  // namespace brimlow
