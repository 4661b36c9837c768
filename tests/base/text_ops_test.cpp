/*
 * Pins down the GBK-aware text helpers: search, replace, split, clamped substrings, blank
 * trimming, ASCII case, number reading and writing, byte conversion and the delimiter helpers. The
 * text is walked character by character from the front, a lead byte taking the next byte as its
 * trail, so many cases check that no match, split or case change lands on a trail byte or cuts a
 * character in half. Search positions taken and returned are 1-based.
 */
#include "base/text_ops.h"

#include <gtest/gtest.h>

#include "tests/support/case_name.h"

#include <limits>

namespace brimlow {
namespace {

// GBK bytes used below: 中 = D6 D0, 文 = CE C4, full-width space = A1 A1, ０ = A3 B0.
const Text kZhong = "\xD6\xD0";
const Text kWen = "\xCE\xC4";

// start and expected are 1-based byte positions; expected is -1 when nothing is found.
struct FindCase {
  const char* name;
  Text text;
  Text needle;
  int start;
  bool ignore_case;
  int expected;
};

class TextFindTest : public ::testing::TestWithParam<FindCase> {};

TEST_P(TextFindTest, FindsCharacterWise) {
  const FindCase& c = GetParam();
  EXPECT_EQ(text_find(c.text, c.needle, c.start, c.ignore_case), c.expected) << c.name;
}

// A start below 1 reads as 1; a start past the last byte, or an empty needle, finds nothing. In
// "a\xB0\xA1a\xB0" the needle "a\xB0" fits bytes 1-2, but that B0 leads B0 A1, so the first
// whole-character match is at 4.
INSTANTIATE_TEST_SUITE_P(
    Cases, TextFindTest,
    ::testing::Values(
        FindCase{"plain", "abcabc", "c", 1, false, 3},
        FindCase{"from start", "abcabc", "c", 4, false, 6},
        FindCase{"start below one", "abc", "a", -5, false, 1},
        FindCase{"start beyond end", "abc", "a", 4, false, -1},
        FindCase{"missing", "abc", "x", 1, false, -1},
        FindCase{"empty needle", "abc", "", 1, false, -1},
        FindCase{"case kept", "ABC", "b", 1, false, -1},
        FindCase{"ignore case", "ABC", "b", 1, true, 2},
        // 0xB5 0x41 is one character: the search for "A" must not match its trail byte.
        FindCase{"no trail byte match", "\xB5" "A" "xA", "A", 1, false, 4},
        FindCase{"trail byte and ignore case", "\xB5" "a" "A", "A", 1, true, 3},
        // Ignore case leaves bytes above 0x7F exact: D6 D0 must not match D6 F0.
        FindCase{"double-byte exact under ignore case", "\xD6\xF0", kZhong, 1, true, -1},
        FindCase{"double-byte found", "a" + kWen + kZhong, kZhong, 1, false, 4},
        // A start on a trail byte moves on to the next character.
        FindCase{"start inside a character", "\xB5" "AA", "A", 2, false, 3},
        // A needle that ends in a lead byte must not take half of B0 A1 along.
        FindCase{"match never ends inside a character", "\xB0\xA1", "\xB0", 1, false, -1},
        FindCase{"lead byte at the very end", "a\xB0\xA1" "a\xB0", "a\xB0", 1, false, 4},
        // B0 61 and B0 41 are two different characters, whatever the case switch says.
        FindCase{"trail letter under ignore case", "\xB0" "A", "\xB0" "a", 1, true, -1}),
    testing_support::CaseName());

// A count of -1 or below replaces every match and 0 replaces none; match_case false folds ASCII
// letters only.
struct ReplaceCase {
  const char* name;
  Text text, find, replacement;
  int start, count;
  bool match_case;
  Text expected;
};

class TextReplaceTest : public ::testing::TestWithParam<ReplaceCase> {};

TEST_P(TextReplaceTest, ReplacesLeftToRight) {
  const ReplaceCase& c = GetParam();
  EXPECT_EQ(text_replace(c.text, c.find, c.replacement, c.start, c.count, c.match_case),
            c.expected)
      << c.name;
}

// Scanning resumes after each inserted replacement and matches never overlap, so "ab" with a to aa
// gives "aab" and "aaa" with aa to b gives "ba". Bytes before start are kept: "a,b,c" from 3 keeps
// the comma at 2 and drops the one at 4. Unlike text_find, a start on a trail byte scans from that
// byte, so "\xB5AA" from 2 replaces both A's.
INSTANTIATE_TEST_SUITE_P(
    Cases, TextReplaceTest,
    ::testing::Values(
        ReplaceCase{"all", "a,b,c", ",", ";", 1, -1, false, "a;b;c"},
        ReplaceCase{"first only", "a,b,c", ",", "", 1, 1, false, "ab,c"},
        ReplaceCase{"count zero", "a,b,c", ",", "", 1, 0, false, "a,b,c"},
        ReplaceCase{"from start", "a,b,c", ",", "", 4, 1, false, "a,bc"},
        ReplaceCase{"start below one", "a,b", ",", "", -3, -1, false, "ab"},
        ReplaceCase{"start at end", "a,b", ",", "", 4, -1, false, "a,b"},
        ReplaceCase{"empty find", "abc", "", "x", 1, -1, false, "abc"},
        ReplaceCase{"empty text", "", "a", "x", 1, -1, false, ""},
        ReplaceCase{"default ignores case", "aAa", "a", "b", 1, -1, false, "bbb"},
        ReplaceCase{"match case", "aAa", "a", "b", 1, -1, true, "bAb"},
        ReplaceCase{"no overlap", "aaaa", "aa", "b", 1, -1, true, "bb"},
        ReplaceCase{"growing replacement", "ab", "a", "aa", 1, -1, true, "aab"},
        ReplaceCase{"not in trail byte", "\xB5" "A" "A", "A", "x", 1, -1, true, "\xB5" "Ax"},
        ReplaceCase{"never half a character", "\xB0\xA1" "a", "\xB0", "x", 1, -1, true,
                    "\xB0\xA1" "a"},
        ReplaceCase{"trail letter keeps its case", "\xB0" "a", "\xB0" "A", "x", 1, -1, false,
                    "\xB0" "a"},
        ReplaceCase{"tail shorter than find", "abcab", "abc", "", 2, -1, true, "abcab"},
        ReplaceCase{"tail shorter than find after a match", "abcab", "abc", "x", 1, -1, false,
                    "xab"},
        ReplaceCase{"count two", "a,b,c,d", ",", "", 1, 2, false, "abc,d"},
        ReplaceCase{"count below minus one is all", "a,b,c", ",", "", 1, -7, false, "abc"},
        ReplaceCase{"start inside the text", "a,b,c", ",", "", 3, -1, false, "a,bc"},
        ReplaceCase{"start at the last byte", "a,b,", ",", "", 4, -1, false, "a,b"},
        ReplaceCase{"find longer than text", "ab", "abc", "x", 1, -1, false, "ab"},
        ReplaceCase{"odd no overlap", "aaa", "aa", "b", 1, -1, false, "ba"},
        ReplaceCase{"case applies to ASCII only", "\xD6\xD0\xD6\xF0", "\xD6\xD0", "x", 1, -1,
                    false, "x\xD6\xF0"},
        // D6 D0 D6 D0: a match must start on a character, so D0 D6 is never found.
        ReplaceCase{"no match across characters", "\xD6\xD0\xD6\xD0", "\xD0\xD6", "x", 1, -1,
                    false, "\xD6\xD0\xD6\xD0"},
        // A start inside a character scans from that byte on as if a character began there.
        ReplaceCase{"start on a trail byte", "\xB5" "AA", "A", "x", 2, -1, true, "\xB5" "xx"}),
    testing_support::CaseName());

// expected lists the pieces, each without its separator.
struct SplitCase {
  const char* name;
  Text text;
  Text separator;
  TextArray expected;
};

class SplitTextTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitTextTest, FollowsMemberRules) {
  const SplitCase& c = GetParam();
  EXPECT_EQ(split_text(c.text, c.separator), c.expected) << c.name;
}

// A trailing separator closes the last piece without opening another, so "," yields one empty
// piece and ",," two, while an empty text yields none. The separator is matched only at character
// starts.
INSTANTIATE_TEST_SUITE_P(
    Cases, SplitTextTest,
    ::testing::Values(
        SplitCase{"empty text", "", ",", {}},
        SplitCase{"no separator", "abc", ",", {"abc"}},
        SplitCase{"plain", "a,b,c", ",", {"a", "b", "c"}},
        SplitCase{"adjacent", "a,,b", ",", {"a", "", "b"}},
        SplitCase{"leading", ",a", ",", {"", "a"}},
        SplitCase{"trailing adds nothing", "a,b,", ",", {"a", "b"}},
        SplitCase{"lone separator", ",", ",", {""}},
        SplitCase{"two separators", ",,", ",", {"", ""}},
        SplitCase{"multi-byte separator", "a; b; c", "; ", {"a", "b", "c"}},
        // 0x81 0x2C is one character, its trail byte is no comma.
        SplitCase{"comma inside a character", "\x81,a,b", ",", {"\x81,a", "b"}},
        SplitCase{"line breaks stay inside", "a,\r\nb", ",", {"a", "\r\nb"}}),
    testing_support::CaseName());

// text_middle takes a 1-based start and a byte count: (2, 3) on "abcdef" gives "bcd"; a start of 0
// reads as 1, and a start past the end or a zero count gives empty.
TEST(TextPartsTest, ClampToTheText) {
  EXPECT_EQ(text_left("abc", 2), "ab");
  EXPECT_EQ(text_left("abc", 10), "abc");
  EXPECT_EQ(text_left("abc", 0), "");
  EXPECT_EQ(text_left("abc", -1), "");
  EXPECT_EQ(text_right("abc", 2), "bc");
  EXPECT_EQ(text_right("abc", 10), "abc");
  EXPECT_EQ(text_right("abc", -2), "");
  EXPECT_EQ(text_middle("abcdef", 2, 3), "bcd");
  EXPECT_EQ(text_middle("abcdef", 5, 10), "ef");
  EXPECT_EQ(text_middle("abcdef", 0, 2), "ab");
  EXPECT_EQ(text_middle("abcdef", 7, 2), "");
  EXPECT_EQ(text_middle("abcdef", 2, 0), "");
  // Byte counts may cut a double-byte character in half.
  EXPECT_EQ(text_left(kZhong + kWen, 3), kZhong + "\xCE");
}

// Only the ASCII space and the full-width space A1 A1 count as blanks; a tab stays.
TEST(TextBlanksTest, OnlySpaceAndFullWidthSpace) {
  const Text full_space = "\xA1\xA1";
  EXPECT_EQ(trim_blanks("  " + full_space + "a b" + full_space + " "), "a b");
  EXPECT_EQ(trim_blanks("\ta\t"), "\ta\t");
  EXPECT_EQ(trim_leading_blanks(" a "), "a ");
  EXPECT_EQ(trim_trailing_blanks(" a "), " a");
  EXPECT_EQ(remove_all_blanks(" a" + full_space + "b c "), "abc");
  // B0 A1 followed by A1 41: the A1 A1 in the middle is not a character, so nothing goes.
  EXPECT_EQ(remove_all_blanks("\xB0\xA1\xA1" "A"), "\xB0\xA1\xA1" "A");
  // The final A1 is a lone lead byte after the character B0 A1, not half of a blank, so nothing is
  // trimmed.
  EXPECT_EQ(trim_trailing_blanks("\xB0\xA1\xA1"), "\xB0\xA1\xA1");
}

// Case changes and comparisons step over double-byte characters whole, so a Latin letter that is a
// trail byte is never folded.
TEST(TextCaseTest, AsciiLettersOnly) {
  EXPECT_EQ(to_upper_ascii("abZ1" + kZhong), "ABZ1" + kZhong);
  EXPECT_EQ(to_lower_ascii("ABz1" + kZhong), "abz1" + kZhong);
  EXPECT_TRUE(equals_ignore_case_ascii("Content-Type", "content-type"));
  EXPECT_FALSE(equals_ignore_case_ascii("Content-Type", "content-typ"));
  // The trail byte of B0 61 is no letter of its own: changing it would make B0 41.
  EXPECT_EQ(to_upper_ascii("\xB0" "ab"), "\xB0" "aB");
  EXPECT_EQ(to_lower_ascii("\xB0" "AB"), "\xB0" "Ab");
  EXPECT_FALSE(equals_ignore_case_ascii("\xB0" "a", "\xB0" "A"));
}

// as_int is what text_to_int reads and as_number what text_to_number reads from the same text.
struct NumberCase {
  const char* name;
  Text text;
  std::int64_t as_int;
  double as_number;
};

class TextToNumberTest : public ::testing::TestWithParam<NumberCase> {};

TEST_P(TextToNumberTest, ReadsTheLeadingNumber) {
  const NumberCase& c = GetParam();
  EXPECT_EQ(text_to_int(c.text), c.as_int) << c.name;
  EXPECT_DOUBLE_EQ(text_to_number(c.text), c.as_number) << c.name;
}

// Both skip leading white space, take one sign and stop at the first byte that does not continue
// the number; the integer also stops at a point or an e, so "2e3" gives 2 and 2000. Full-width
// digits count only within the leading number. Twenty nines saturate the integer at the int64
// maximum while the double keeps 1e20.
INSTANTIATE_TEST_SUITE_P(
    Cases, TextToNumberTest,
    ::testing::Values(
        NumberCase{"plain", "42", 42, 42},
        NumberCase{"leading zeros", "007", 7, 7},
        NumberCase{"white space and sign", " \t-12abc", -12, -12},
        NumberCase{"plus", "+5", 5, 5},
        NumberCase{"no digits", "abc", 0, 0},
        NumberCase{"empty", "", 0, 0},
        NumberCase{"lone sign", "-", 0, 0},
        NumberCase{"fraction", "3.75s", 3, 3.75},
        NumberCase{"exponent", "2e3", 2, 2000},
        NumberCase{"dangling exponent", "2e", 2, 2},
        NumberCase{"full-width digits", "\xA3\xB1\xA3\xB2", 12, 12},
        NumberCase{"mixed widths", "1\xA3\xB0" "0", 100, 100},
        NumberCase{"full-width after text", "x\xA3\xB1", 0, 0},
        NumberCase{"other double-byte stops", "1" + kZhong + "2", 1, 1},
        NumberCase{"saturates", "99999999999999999999", std::numeric_limits<std::int64_t>::max(),
                   1e20},
        NumberCase{"no hex", "0x10", 0, 0},
        NumberCase{"no words", "inf", 0, 0}),
    testing_support::CaseName());

// Values beyond 32 bits print in full.
TEST(IntToTextTest, Decimal) {
  EXPECT_EQ(int_to_text(0), "0");
  EXPECT_EQ(int_to_text(-15), "-15");
  EXPECT_EQ(int_to_text(2147483648LL), "2147483648");
}

// Out-of-range values clamp to the int64 limits and NaN becomes 0.
TEST(TruncateTest, TowardZeroAndSaturating) {
  EXPECT_EQ(truncate_to_int64(2.9), 2);
  EXPECT_EQ(truncate_to_int64(-2.9), -2);
  EXPECT_EQ(truncate_to_int64(1e30), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(truncate_to_int64(-1e30), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(truncate_to_int64(std::numeric_limits<double>::quiet_NaN()), 0);
}

// A NUL ends the text even when the view holds bytes after it.
TEST(TextBytesTest, CutAtTheFirstNul) {
  EXPECT_EQ(text_from_bytes(Bytes{'a', 'b', 0, 'c'}), "ab");
  EXPECT_EQ(text_from_bytes(Bytes{'a', 'b'}), "ab");
  EXPECT_EQ(text_from_bytes(std::string_view("x\0y", 3)), "x");
  EXPECT_EQ(bytes_from_text("ab"), (Bytes{'a', 'b'}));
}

const Text kQuoteMarker = "#\xD2\xFD\xBA\xC5";  // "#引号"

// The optional third argument is a 1-based start: from 3 in "a:b:c" the colon at 4 is found and
// "a:b" returned, and 0 reads as 1. Matching keeps case unless the fourth argument is true.
TEST(TextBeforeTest, Cases) {
  EXPECT_EQ(text_before("Set-Cookie: a=1", ": "), "Set-Cookie");
  EXPECT_EQ(text_before("abc", "x"), "");
  EXPECT_EQ(text_before("a:b:c", ":", 3), "a:b");
  EXPECT_EQ(text_before("a:b:c", ":", 0), "a");
  EXPECT_EQ(text_before("aXb", "x"), "");
  EXPECT_EQ(text_before("aXb", "x", 1, true), "a");
}

// Empty comes back when a marker is missing or nothing lies between; from 2 in "[a][b]" the first
// [ found is at 4, giving b.
TEST(TextBetweenTest, Cases) {
  EXPECT_EQ(text_between("Set-Cookie: a=1; p", "Set-Cookie:", ";"), " a=1");
  // The marker in a needle matches a double quote in the text, so x="q" yields q.
  EXPECT_EQ(text_between("x=\"q\"", "x=" + kQuoteMarker, kQuoteMarker), "q");
  EXPECT_EQ(text_between("a[b", "[", "]"), "");
  EXPECT_EQ(text_between("ab", "[", "]"), "");
  EXPECT_EQ(text_between("[]", "[", "]"), "");
  EXPECT_EQ(text_between("[a][b]", "[", "]", 2), "b");
  EXPECT_EQ(text_between("<A>x</a>", "<a>", "</A>", 1, true), "x");
  EXPECT_EQ(text_between("<A>x</a>", "<a>", "</A>"), "");
}

// With true the text is split on the separator, later repeats dropped and the rest rejoined: "a; ;
// ; b; " splits into a, empty, empty, b, so one empty piece stays. With false each character, a
// double-byte one whole, is a piece.
TEST(DedupeTextTest, Cases) {
  EXPECT_EQ(dedupe_text("a; b; a; c", "; ", true), "a; b; c");
  EXPECT_EQ(dedupe_text("", "; ", true), "");
  EXPECT_EQ(dedupe_text("a; ; ; b; ", "; ", true), "a; ; b");
  EXPECT_EQ(dedupe_text("aab", ",", false), "a,b");
  EXPECT_EQ(dedupe_text(kZhong + kZhong + "a", ",", false), kZhong + ",a");
}

// split_chars replaces the array's contents and returns the count; CR LF stays one piece and a
// lone trailing lead byte is its own.
TEST(SplitCharsTest, Cases) {
  TextArray out{"old"};
  EXPECT_EQ(split_chars("a\r\nb", out), 3);
  EXPECT_EQ(out, (TextArray{"a", "\r\n", "b"}));
  EXPECT_EQ(split_chars("\r", out), 1);
  EXPECT_EQ(out, (TextArray{"\r"}));
  EXPECT_EQ(split_chars(kZhong + "a", out), 2);
  EXPECT_EQ(out, (TextArray{kZhong, "a"}));
  EXPECT_EQ(split_chars("a\xD6", out), 2);
  EXPECT_EQ(out, (TextArray{"a", "\xD6"}));
  // 0x80 is not a lead byte here: it stands alone.
  EXPECT_EQ(split_chars("\x80" "a", out), 2);
  EXPECT_EQ(split_chars("", out), 0);
  EXPECT_TRUE(out.empty());
}

// The result is the 1-based index of the first equal element, compared with case kept, or -1.
TEST(ArrayFindTest, Cases) {
  EXPECT_EQ(array_find({"a", "b", "b"}, "b"), 2);
  EXPECT_EQ(array_find({}, "b"), -1);
  EXPECT_EQ(array_find({"a", "b"}, "B"), -1);
}

}  // namespace
}  // namespace brimlow
