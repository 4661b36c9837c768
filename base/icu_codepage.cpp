// The code page on ICU: its copy of Windows' own code page 936 table and its charsets.
#include "base/codepage.h"

#include <algorithm>
#include <cstdint>

#include "base/codepage_tables.h"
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

std::optional<Text> decode_to_gbk(const Bytes& bytes, const char* converter_name) {
  if (bytes.size() > static_cast<std::size_t>(INT32_MAX / 2)) return std::nullopt;
  IcuConverter converter = open_icu_converter(converter_name);
  if (!converter) return std::nullopt;
  return from_utf16(to_units(converter.get(), bytes));
}

}  // namespace brimlow
