/*
 * Checks the code page 936 conversions against fixed byte tables: GBK to UTF-16LE and back, GBK
 * literals, GBK to UTF-8, and decoding a named charset into GBK. Each parameterized case carries
 * its name, which goes into the failure message.
 */
#include "base/codepage.h"

#include <gtest/gtest.h>

#include "tests/support/case_name.h"

namespace brimlow {
namespace {

const Text kZhong = "\xD6\xD0";  // 中

// expected holds UTF-16 units low byte first, so 中 is 2D 4E; drop_terminator false appends one
// zero unit, 00 00.
struct ToUtf16Case {
  const char* name;
  Text text;
  bool drop_terminator;
  Bytes expected;
};

class ToUtf16Test : public ::testing::TestWithParam<ToUtf16Case> {};

TEST_P(ToUtf16Test, ConvertsCodePage936) {
  const ToUtf16Case& c = GetParam();
  EXPECT_EQ(to_utf16(c.text, c.drop_terminator), c.expected) << c.name;
}

// An empty text gives no bytes even when the terminator is kept.
INSTANTIATE_TEST_SUITE_P(
    Cases, ToUtf16Test,
    ::testing::Values(
        ToUtf16Case{"ascii", "ab", false, {0x61, 0, 0x62, 0, 0, 0}},
        ToUtf16Case{"ascii without terminator", "ab", true, {0x61, 0, 0x62, 0}},
        ToUtf16Case{"empty", "", false, {}},
        ToUtf16Case{"empty without terminator", "", true, {}},
        ToUtf16Case{"double-byte", kZhong, false, {0x2D, 0x4E, 0, 0}},
        // Windows' table: 0x80 is the euro sign.
        ToUtf16Case{"euro", "\x80", true, {0xAC, 0x20}},
        // A user-defined area code maps into the private use area.
        ToUtf16Case{"user-defined area", "\xAA\xA1", true, {0x00, 0xE0}},
        // An invalid trail byte and a lone lead byte at the end become the substitute.
        ToUtf16Case{"lone lead byte", "a\xD6", true, {0x61, 0, 0xFD, 0xFF}},
        ToUtf16Case{"0xFF to private use as on Windows", "\xFF", true, {0xF5, 0xF8}}),
    testing_support::CaseName());

struct FromUtf16Case {
  const char* name;
  Bytes utf16;
  Text expected;
};

class FromUtf16Test : public ::testing::TestWithParam<FromUtf16Case> {};

TEST_P(FromUtf16Test, ConvertsToCodePage936) {
  const FromUtf16Case& c = GetParam();
  EXPECT_EQ(from_utf16(c.utf16), c.expected) << c.name;
}

// from_utf16 reads whole two-byte units up to the first zero unit. With an odd count the last byte
// is dropped, so {0x61, 0, 0x62} gives a, and a single byte gives empty. A unit with no GBK form,
// a lone surrogate included, becomes ?.
INSTANTIATE_TEST_SUITE_P(
    Cases, FromUtf16Test,
    ::testing::Values(
        FromUtf16Case{"stops at zero unit", {0x61, 0, 0x62, 0, 0, 0, 0x63, 0}, "ab"},
        FromUtf16Case{"no terminator", {0x61, 0, 0x62, 0}, "ab"},
        FromUtf16Case{"single byte", {0x61}, ""},
        FromUtf16Case{"odd byte count", {0x61, 0, 0x62}, "a"},
        FromUtf16Case{"empty", {}, ""},
        FromUtf16Case{"double-byte", {0x2D, 0x4E}, kZhong},
        FromUtf16Case{"euro", {0xAC, 0x20}, "\x80"},
        // U+0E01 (Thai) has no GBK form.
        FromUtf16Case{"unmappable", {0x61, 0, 0x01, 0x0E, 0x62, 0}, "a?b"},
        FromUtf16Case{"lone surrogate", {0x00, 0xD8, 0x61, 0}, "?a"}),
    testing_support::CaseName());

TEST(Utf16RoundTripTest, UserDefinedAreaAndGbkExtensions) {
  // User-defined area, a GBK extension character and plain GB2312 all survive the round trip.
  for (const Text& text : {Text("\xAA\xA1\xFE\xFE"), Text("\x81\x40"), Text("\xB0\xA1" "abc")}) {
    EXPECT_EQ(from_utf16(to_utf16(text)), text);
  }
}

// gbk takes a UTF-16 literal and gives its GBK bytes; an empty literal gives empty text.
TEST(GbkLiteralTest, MatchesTheTableBytes) {
  EXPECT_EQ(gbk(u"网址"), "\xCD\xF8\xD6\xB7");
  EXPECT_EQ(gbk(u""), "");
}

struct Utf8Case {
  const char* name;
  Text text;
  std::string expected;
};

class Utf8FromGbkTest : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8FromGbkTest, SpellsTheTableCharacters) {
  const Utf8Case& c = GetParam();
  EXPECT_EQ(utf8_from_gbk(c.text), c.expected) << c.name;
}

// The lone lead byte becomes EF BF BD, the UTF-8 spelling of the same substitute, U+FFFD, that
// to_utf16 gives as FD FF.
INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8FromGbkTest,
    ::testing::Values(Utf8Case{"ascii", "a/b c", "a/b c"},
                      Utf8Case{"empty", "", ""},
                      Utf8Case{"double-byte", kZhong + "a", "\xE4\xB8\xAD" "a"},
                      Utf8Case{"euro", "\x80", "\xE2\x82\xAC"},
                      Utf8Case{"user-defined area", "\xAA\xA1", "\xEE\x80\x80"},
                      Utf8Case{"lone lead byte", "a\xD6", "a\xEF\xBF\xBD"}),
    testing_support::CaseName());

// Decoding stops at the first NUL, so the trailing b is lost, and an unknown charset name gives
// nullopt rather than empty text.
TEST(DecodeToGbkTest, ReadsTheNamedCharsetUpToTheFirstNul) {
  EXPECT_EQ(decode_to_gbk({0xE4, 0xB8, 0xAD, 'a', 0, 'b'}, "UTF-8"), kZhong + "a");
  EXPECT_EQ(decode_to_gbk({0xE9}, "windows-1252"), "\xA8\xA6");  // e acute
  EXPECT_EQ(decode_to_gbk({'a'}, "no-such-charset"), std::nullopt);
}

}  // namespace
}  // namespace brimlow
