// The shared text operations over arbitrary GBK bytes with arbitrary needles. Properties:
// split then join with the same separator gives the text back; replacing a text with itself
// (letter case kept) changes nothing, and every replacement lands where find finds; a match
// never starts or ends inside a double-byte character; case, blanks and the byte counts keep
// their promises; an integer survives the trip through text.

#include <cctype>
#include <limits>

#include "base/text_ops.h"
#include "fuzz/fuzz_support.h"

namespace brimlow {
namespace {

Text join(const TextArray& members, const Text& separator) {
  Text out;
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (i > 0) out += separator;
    out += members[i];
  }
  return out;
}

void check_split(const Text& text, const Text& separator) {
  const Text joined = join(split_text(text, separator), separator);
  // A separator at the very end adds no member, so that one separator is all a join lacks.
  const bool dropped_last = !separator.empty() && joined + separator == text;
  FUZZ_CHECK(joined == text || dropped_last);
}

void check_find_and_replace(const Text& text, const Text& needle, const Text& replacement,
                            int start, int count, bool match_case) {
  const std::vector<bool> starts = fuzz::character_starts(text);
  const int found = text_find(text, needle, start, !match_case);
  if (found > 0) {
    const auto at = static_cast<std::size_t>(found - 1);
    FUZZ_CHECK(at + needle.size() <= text.size());
    FUZZ_CHECK(starts[at] && starts[at + needle.size()]);
    FUZZ_CHECK(at + 1 >= static_cast<std::size_t>(std::max(start, 1)));
  }

  // The same replacement made from find's answers: every match find reports, left to right.
  // Not for a start inside a double-byte character: replace then reads on from that byte as
  // if a character began there (the list's multi-replace relies on it), find moves on to the
  // next character.
  if (start > 1 && static_cast<std::size_t>(start - 1) < text.size() && !starts[start - 1]) {
    FUZZ_CHECK(text_replace(text, needle, needle, start, count, true) == text);
    return;
  }
  Text expected;
  std::size_t from = start > 1 ? static_cast<std::size_t>(start - 1) : 0;
  if (needle.empty() || count == 0 || from >= text.size()) {
    expected = text;
  } else {
    expected = text.substr(0, from);
    int made = 0;
    for (;;) {
      if (count > 0 && made == count) break;
      const int next = text_find(text, needle, static_cast<int>(from + 1), !match_case);
      if (next < 0) break;
      const auto at = static_cast<std::size_t>(next - 1);
      expected += text.substr(from, at - from);
      expected += replacement;
      from = at + needle.size();
      ++made;
      if (from >= text.size()) break;
    }
    expected += text.substr(std::min(from, text.size()));
  }
  FUZZ_CHECK(text_replace(text, needle, replacement, start, count, match_case) == expected);
  FUZZ_CHECK(text_replace(text, needle, needle, start, count, true) == text);
}

void check_parts(const Text& text, int count, int start) {
  const auto clamp = [&](long n) {
    return static_cast<std::size_t>(std::clamp<long>(n, 0, static_cast<long>(text.size())));
  };
  const Text left = text_left(text, count);
  const Text right = text_right(text, count);
  FUZZ_CHECK(left == text.substr(0, clamp(count)));
  FUZZ_CHECK(right == text.substr(text.size() - clamp(count)));
  const Text middle = text_middle(text, start, count);
  const std::size_t from = clamp(static_cast<long>(std::max(start, 1)) - 1);
  FUZZ_CHECK(middle == (count <= 0 ? Text() : text.substr(from, clamp(count))));
}

// Whether the character at `pos` (a character start) is a blank: the ASCII space or the
// full-width space A1 A1.
bool is_blank_character(const Text& text, std::size_t pos) {
  return text[pos] == ' ' || (pos + 1 < text.size() && text.compare(pos, 2, "\xA1\xA1") == 0);
}

// Character starts of `text`, in order.
std::vector<std::size_t> start_list(const Text& text) {
  const std::vector<bool> starts = fuzz::character_starts(text);
  std::vector<std::size_t> out;
  for (std::size_t pos = 0; pos < text.size(); ++pos) {
    if (starts[pos]) out.push_back(pos);
  }
  return out;
}

void check_blanks_and_case(const Text& text) {
  const Text trimmed = trim_blanks(text);
  FUZZ_CHECK(text.find(trimmed) != Text::npos);
  const std::vector<std::size_t> trimmed_starts = start_list(trimmed);
  if (!trimmed.empty()) {
    FUZZ_CHECK(!is_blank_character(trimmed, trimmed_starts.front()));
    FUZZ_CHECK(!is_blank_character(trimmed, trimmed_starts.back()));
  }
  FUZZ_CHECK(trim_blanks(trimmed) == trimmed);
  const Text without = remove_all_blanks(text);
  for (std::size_t pos : start_list(without)) FUZZ_CHECK(!is_blank_character(without, pos));
  FUZZ_CHECK(remove_all_blanks(without) == without);

  // Case changes touch single-byte ASCII letters only: a double-byte character whose trail
  // byte happens to be a letter is a different character, and stays as it is.
  const Text upper = to_upper_ascii(text);
  const Text lower = to_lower_ascii(text);
  FUZZ_CHECK(upper.size() == text.size() && lower.size() == text.size());
  const std::vector<bool> starts = fuzz::character_starts(text);
  for (std::size_t pos = 0; pos < text.size(); ++pos) {
    const bool single = starts[pos] && starts[pos + 1];
    const unsigned char byte = static_cast<unsigned char>(text[pos]);
    if (!single || byte >= 0x80 || !std::isalpha(byte)) {
      FUZZ_CHECK(upper[pos] == text[pos] && lower[pos] == text[pos]);
    }
  }
  FUZZ_CHECK(equals_ignore_case_ascii(upper, lower));
  FUZZ_CHECK(text_find(upper, lower, 1, true) == (text.empty() ? -1 : 1));
}

void check_numbers(std::int64_t value, const Text& text) {
  FUZZ_CHECK(text_to_int(int_to_text(value)) == value);
  FUZZ_CHECK(static_cast<double>(text_to_int(int_to_text(value))) ==
             text_to_number(int_to_text(value)));
  text_to_int(text);
  const double number = text_to_number(text);
  truncate_to_int64(number);
}

}  // namespace
}  // namespace brimlow

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  using namespace brimlow;
  FuzzedDataProvider data(bytes, size);
  const int start = data.ConsumeIntegralInRange<int>(-2, 64);
  const int count = data.ConsumeIntegralInRange<int>(-2, 8);
  const bool match_case = data.ConsumeBool();
  const std::int64_t value = data.ConsumeIntegral<std::int64_t>();
  const Text needle = fuzz::take_text(data, 16);
  const Text replacement = fuzz::take_text(data, 16);
  const Text text = fuzz::remaining_text(data);

  check_split(text, needle);
  check_find_and_replace(text, needle, replacement, start, count, match_case);
  check_parts(text, count * 7, start);
  check_blanks_and_case(text);
  check_numbers(value, text);
  return 0;
}
