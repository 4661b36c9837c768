// The code page on Windows' own tables: code page 936 for GBK, the system's code pages for
// the charsets a page may declare.
#include <windows.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <string_view>

#include "base/codepage.h"
#include "base/codepage_tables.h"

namespace brimlow {
namespace {

constexpr UINT kGbkCodePage = 936;

struct CharsetCodePage {
  std::string_view name;
  UINT code_page;
};

// Charset names (lower case, as ICU's alias table and the web spell them) and the Windows
// code page that reads them. A name missing here is a charset this program cannot read.
constexpr std::array kCharsets = {
    CharsetCodePage{"windows-936-2000", 936}, CharsetCodePage{"windows-936", 936},
    CharsetCodePage{"gbk", 936},              CharsetCodePage{"cp936", 936},
    CharsetCodePage{"ms936", 936},            CharsetCodePage{"gb2312", 936},
    CharsetCodePage{"gb18030", 54936},        CharsetCodePage{"utf-8", CP_UTF8},
    CharsetCodePage{"utf8", CP_UTF8},         CharsetCodePage{"unicode-1-1-utf-8", CP_UTF8},
    CharsetCodePage{"big5", 950},             CharsetCodePage{"big5-hkscs", 950},
    CharsetCodePage{"cn-big5", 950},          CharsetCodePage{"x-x-big5", 950},
    CharsetCodePage{"cp950", 950},            CharsetCodePage{"windows-950", 950},
    CharsetCodePage{"shift_jis", 932},        CharsetCodePage{"shift-jis", 932},
    CharsetCodePage{"sjis", 932},             CharsetCodePage{"ms_kanji", 932},
    CharsetCodePage{"x-sjis", 932},           CharsetCodePage{"windows-31j", 932},
    CharsetCodePage{"csshiftjis", 932},       CharsetCodePage{"cp932", 932},
    CharsetCodePage{"euc-jp", 20932},         CharsetCodePage{"x-euc-jp", 20932},
    CharsetCodePage{"iso-2022-jp", 50220},    CharsetCodePage{"euc-kr", 949},
    CharsetCodePage{"ks_c_5601-1987", 949},   CharsetCodePage{"windows-949", 949},
    CharsetCodePage{"cp949", 949},            CharsetCodePage{"korean", 949},
    CharsetCodePage{"us-ascii", 20127},       CharsetCodePage{"ascii", 20127},
    CharsetCodePage{"windows-874", 874},      CharsetCodePage{"tis-620", 874},
    CharsetCodePage{"windows-1250", 1250},    CharsetCodePage{"windows-1251", 1251},
    CharsetCodePage{"windows-1252", 1252},    CharsetCodePage{"windows-1253", 1253},
    CharsetCodePage{"windows-1254", 1254},    CharsetCodePage{"windows-1255", 1255},
    CharsetCodePage{"windows-1256", 1256},    CharsetCodePage{"windows-1257", 1257},
    CharsetCodePage{"windows-1258", 1258},    CharsetCodePage{"cp1250", 1250},
    CharsetCodePage{"cp1251", 1251},          CharsetCodePage{"cp1252", 1252},
    CharsetCodePage{"iso-8859-1", 28591},     CharsetCodePage{"iso-8859-2", 28592},
    CharsetCodePage{"iso-8859-3", 28593},     CharsetCodePage{"iso-8859-4", 28594},
    CharsetCodePage{"iso-8859-5", 28595},     CharsetCodePage{"iso-8859-6", 28596},
    CharsetCodePage{"iso-8859-7", 28597},     CharsetCodePage{"iso-8859-8", 28598},
    CharsetCodePage{"iso-8859-8-i", 38598},   CharsetCodePage{"iso-8859-9", 28599},
    CharsetCodePage{"iso-8859-13", 28603},    CharsetCodePage{"iso-8859-15", 28605},
    CharsetCodePage{"latin2", 28592},         CharsetCodePage{"koi8-r", 20866},
    CharsetCodePage{"koi8-u", 21866},         CharsetCodePage{"ibm866", 866},
    CharsetCodePage{"cp866", 866},            CharsetCodePage{"macintosh", 10000},
    CharsetCodePage{"x-mac-roman", 10000},
};

std::optional<UINT> code_page_named(const char* name) {
  std::string lower(name);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
  for (const CharsetCodePage& entry : kCharsets) {
    if (entry.name == lower && IsValidCodePage(entry.code_page)) return entry.code_page;
  }
  return std::nullopt;
}

// Converts in one call; `strict` fails on any byte the table does not map.
bool convert(UINT code_page, const char* bytes, int size, bool strict, std::u16string& out) {
  const DWORD flags = strict ? MB_ERR_INVALID_CHARS : 0;
  const int needed = MultiByteToWideChar(code_page, flags, bytes, size, nullptr, 0);
  if (needed <= 0) return false;
  const std::size_t start = out.size();
  out.resize(start + static_cast<std::size_t>(needed));
  return MultiByteToWideChar(code_page, flags, bytes, size,
                             reinterpret_cast<wchar_t*>(out.data() + start), needed) == needed;
}

bool is_trail_byte(unsigned char byte) { return byte >= 0x40 && byte <= 0xFE && byte != 0x7F; }

// One character's bytes; a byte sequence the table leaves unassigned becomes U+FFFD. The
// table's own answer decides, not the strict flag: some systems refuse 0xFF (U+F8F5 in the
// table) under MB_ERR_INVALID_CHARS yet map it without.
char16_t one_character(const char* bytes, int size) {
  wchar_t unit[2] = {};
  if (MultiByteToWideChar(kGbkCodePage, 0, bytes, size, unit, 2) != 1) return u'\xFFFD';
  // The table's default character stands for "unassigned".
  if (unit[0] == L'?') return u'\xFFFD';
  return static_cast<char16_t>(unit[0]);
}

// Text with a byte the table rejects: character by character, so each bad place becomes one
// U+FFFD and the bytes around it read as they would alone. A lead byte whose next byte
// cannot trail stands alone; a pair the table leaves unassigned is one bad character.
std::u16string gbk_to_units_with_substitutes(const Text& text) {
  std::u16string units;
  units.reserve(text.size());
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  for (std::size_t i = 0; i < size;) {
    const unsigned char lead = bytes[i];
    if (lead < 0x80) {
      units.push_back(lead);
      ++i;
    } else if (IsDBCSLeadByteEx(kGbkCodePage, lead) && i + 1 < size && is_trail_byte(bytes[i + 1])) {
      units.push_back(one_character(text.data() + i, 2));
      i += 2;
    } else if (IsDBCSLeadByteEx(kGbkCodePage, lead)) {
      units.push_back(u'\xFFFD');
      ++i;
    } else {
      units.push_back(one_character(text.data() + i, 1));
      ++i;
    }
  }
  return units;
}

}  // namespace

std::u16string gbk_to_units(const Text& text) {
  if (text.empty() || text.size() > static_cast<std::size_t>(INT_MAX)) return {};
  std::u16string units;
  // Well-formed text, nearly always: one call.
  if (convert(kGbkCodePage, text.data(), static_cast<int>(text.size()), true, units)) {
    return units;
  }
  return gbk_to_units_with_substitutes(text);
}

Text from_utf16(std::u16string_view units) {
  units = units.substr(0, units.find(u'\0'));
  if (units.empty() || units.size() > static_cast<std::size_t>(INT_MAX / 2)) return {};
  const auto* wide = reinterpret_cast<const wchar_t*>(units.data());
  const int count = static_cast<int>(units.size());
  // No best fit: a character without a GBK form is "?", never a look-alike.
  const DWORD flags = WC_NO_BEST_FIT_CHARS;
  const char kUnmappable[] = "?";
  const int needed =
      WideCharToMultiByte(kGbkCodePage, flags, wide, count, nullptr, 0, kUnmappable, nullptr);
  if (needed <= 0) return {};
  Text out(static_cast<std::size_t>(needed), '\0');
  if (WideCharToMultiByte(kGbkCodePage, flags, wide, count, out.data(), needed, kUnmappable,
                          nullptr) != needed) {
    return {};
  }
  return text_from_bytes(out);
}

std::optional<Text> decode_to_gbk(const Bytes& bytes, const char* converter_name) {
  if (bytes.size() > static_cast<std::size_t>(INT32_MAX / 2)) return std::nullopt;
  const std::optional<UINT> code_page = code_page_named(converter_name);
  if (!code_page) return std::nullopt;
  if (bytes.empty()) return Text();
  std::u16string units;
  if (*code_page == kGbkCodePage) {
    units = gbk_to_units(Text(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  } else if (!convert(*code_page, reinterpret_cast<const char*>(bytes.data()),
                      static_cast<int>(bytes.size()), false, units)) {
    return Text();
  }
  return from_utf16(std::u16string_view(units));
}

}  // namespace brimlow
