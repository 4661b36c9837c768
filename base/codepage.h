#pragma once
// The code page: the program's only conversions between GBK text (Windows code page 936)
// and UTF-16 or UTF-8. The system's tables do the work (ICU's copy of the Windows table on
// Linux, Windows' own on Windows); they stay private to this library.

#include <optional>
#include <string>
#include <string_view>

#include "base/text.h"

namespace brimlow {

// The name of Windows' own code page 936 table (ICU's name for it): 0x80 is the euro sign
// and the user-defined areas round-trip, as MultiByteToWideChar does.
inline constexpr const char* kGbkConverterName = "windows-936-2000";

// GBK -> UTF-16LE bytes, with two zero bytes as terminator unless `drop_terminator`.
// The empty text gives no bytes at all. Invalid GBK input becomes U+FFFD.
Bytes to_utf16(const Text& text, bool drop_terminator = false);

// UTF-16LE bytes -> GBK, stopping at the first zero unit; an odd last byte is ignored.
// Characters with no GBK form (and unpaired surrogates) become "?".
Text from_utf16(const Bytes& utf16);
// The same from UTF-16 code units, for callers that already hold them.
Text from_utf16(std::u16string_view units);

// A GBK text from a UTF-16 literal, for the program's own fixed texts: gbk(u"网址").
Text gbk(std::u16string_view utf16);

// GBK text as UTF-8 (file names and the wire both spell non-ASCII text this way).
std::string utf8_from_gbk(const Text& text);

// `bytes` read in the charset named `converter_name` (names as ICU spells them), as GBK
// text up to the first NUL. Bytes invalid in that charset become the converter's
// substitute. nullopt when the system knows no such charset or the input is too long.
std::optional<Text> decode_to_gbk(const Bytes& bytes, const char* converter_name);

}  // namespace brimlow
