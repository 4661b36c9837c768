/*
 * Implements the shared GBK text operations on two private helpers: char_length decides how wide
 * the character at a position is, and matches_at compares a needle against the text one character
 * at a time. The searches, replacements, splits and case changes all step through the text with
 * these two, so they only ever act at character starts. Positions taken and returned are 1-based.
 * The number readers first fold full-width digits to ASCII, then read the longest numeric prefix
 * and saturate where the value leaves its range.
 */
#include "base/text_ops.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace brimlow {
namespace {

// Only A-Z or a-z change; every other byte comes back as it was, so these may be applied to any
// single byte.
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Length of the character that starts at `pos`: 2 for a lead byte with a byte after it.
std::size_t char_length(std::string_view text, std::size_t pos) {
  // A lead byte that is the very last byte counts as one byte, so a cut-off character never reads
  // past the end.
  return (is_lead_byte(static_cast<unsigned char>(text[pos])) && pos + 1 < text.size()) ? 2 : 1;
}

// Compares character by character: a double-byte character of the text matches only the
// same two bytes of the needle, so a match never ends inside one, and the case switch never
// reaches a trail byte that happens to be a letter.
bool matches_at(std::string_view text, std::size_t pos, std::string_view needle, bool ignore_case) {
  // Every caller passes a pos no greater than the text size, so this subtraction does not wrap.
  if (text.size() - pos < needle.size()) return false;
  for (std::size_t i = 0; i < needle.size();) {
    const std::size_t len = char_length(text, pos + i);
    if (len == 2) {
      // A double-byte character in the text fails against a needle that has only one byte left, so
      // a match never ends inside it.
      if (i + 2 > needle.size() || text.compare(pos + i, 2, needle.substr(i, 2)) != 0) return false;
    } else {
      const char a = text[pos + i];
      const char b = needle[i];
      // With ignore_case, 'A' and 'a' both lower to 'a' and match; without it they differ.
      if (a != b && (!ignore_case || ascii_lower(a) != ascii_lower(b))) return false;
    }
    i += len;
  }
  return true;
}

// The same six characters the C locale counts as white space; only numeric_prefix uses them.
bool is_white_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Sets *length only when it returns true: 1 for the ASCII space, 2 for the full-width space A1 A1.
bool is_blank_at(std::string_view text, std::size_t pos, std::size_t* length) {
  if (text[pos] == ' ') {
    *length = 1;
    return true;
  }
  if (pos + 1 < text.size() && static_cast<unsigned char>(text[pos]) == 0xA1 &&
      static_cast<unsigned char>(text[pos + 1]) == 0xA1) {
    *length = 2;
    return true;
  }
  return false;
}

// Full-width digits become ASCII digits; other characters are copied whole.
Text fold_full_width_digits(std::string_view text) {
  Text out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t len = char_length(text, pos);
    const auto lead = static_cast<unsigned char>(text[pos]);
    // A3 B0 to A3 B9 become '0' to '9', e.g. A3 B5 gives '5'; any other A3 character is copied
    // whole.
    if (len == 2 && lead == 0xA3) {
      const auto trail = static_cast<unsigned char>(text[pos + 1]);
      if (trail >= 0xB0 && trail <= 0xB9) {
        out.push_back(static_cast<char>('0' + (trail - 0xB0)));
        pos += 2;
        continue;
      }
    }
    out.append(text.substr(pos, len));
    pos += len;
  }
  return out;
}

// The longest prefix after white space that reads as [sign] digits [. digits] [e [sign] digits].
std::string_view numeric_prefix(std::string_view text, bool allow_fraction) {
  // Example with fractions allowed: "  -12.5e+3x" gives "-12.5e+3"; "1e" gives "1" because an
  // exponent without digits is rolled back. A lone sign or "." gives the empty view.
  std::size_t pos = 0;
  while (pos < text.size() && is_white_space(text[pos])) ++pos;
  const std::size_t begin = pos;
  auto digits = [&] {
    const std::size_t from = pos;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') ++pos;
    return pos - from;
  };
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) ++pos;
  // mantissa_digits counts digits on both sides of the point, so ".5" and "5." both count as
  // numbers.
  std::size_t mantissa_digits = digits();
  if (allow_fraction && pos < text.size() && text[pos] == '.') {
    ++pos;
    mantissa_digits += digits();
  }
  if (mantissa_digits == 0) return {};
  if (allow_fraction && pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
    const std::size_t before_exponent = pos;
    ++pos;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) ++pos;
    if (digits() == 0) pos = before_exponent;
  }
  return text.substr(begin, pos - begin);
}

Text replace_quote_marker(const Text& marker) {
  // Every occurrence of the marker is replaced, with case matched.
  return text_replace(marker, "#\xD2\xFD\xBA\xC5", "\"", 1, -1, true);  // "#引号"
}

}  // namespace

// An empty needle finds nothing at any start.
int text_find(std::string_view text, std::string_view needle, int start, bool ignore_case) {
  if (needle.empty()) return -1;
  if (start < 1) start = 1;
  const auto from = static_cast<std::size_t>(start - 1);
  if (from >= text.size()) return -1;
  // Walk character starts from the beginning, so a start inside a character moves on to the
  // next character instead of matching a trail byte.
  for (std::size_t pos = 0; pos < text.size(); pos += char_length(text, pos)) {
    if (pos < from) continue;
    if (matches_at(text, pos, needle, ignore_case)) return static_cast<int>(pos + 1);
  }
  return -1;
}

Text text_replace(std::string_view text, std::string_view find, std::string_view replacement,
                  int start, int count, bool match_case) {
  // Computed in long so start - 1 cannot overflow; starts below 1 count as 1.
  const long s0 = start - 1L < 0 ? 0 : start - 1L;
  if (text.empty() || find.empty() || static_cast<std::size_t>(s0) >= text.size() || count == 0) {
    return Text(text);
  }
  Text out(text.substr(0, static_cast<std::size_t>(s0)));
  std::size_t pos = static_cast<std::size_t>(s0);
  int made = 0;
  while (text.size() - pos >= find.size()) {
    // A negative count never equals made, so it means no limit.
    if (count > 0 && made == count) break;
    if (matches_at(text, pos, find, !match_case)) {
      out.append(replacement);
      pos += find.size();
      ++made;
      continue;
    }
    const std::size_t len = char_length(text, pos);
    out.append(text.substr(pos, len));
    pos += len;
  }
  out.append(text.substr(pos));
  return out;
}

// Separators match case-sensitively. Example: "a,,b," at "," gives "a", "" and "b"; the trailing
// separator adds nothing.
TextArray split_text(std::string_view text, std::string_view separator) {
  TextArray members;
  if (text.empty()) return members;
  if (separator.empty()) {
    members.emplace_back(text);
    return members;
  }
  std::size_t member_start = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (matches_at(text, pos, separator, false)) {
      members.emplace_back(text.substr(member_start, pos - member_start));
      pos += separator.size();
      member_start = pos;
    } else {
      pos += char_length(text, pos);
    }
  }
  if (member_start < text.size()) members.emplace_back(text.substr(member_start));
  return members;
}

Text text_left(std::string_view text, int count) {
  if (count <= 0) return {};
  // substr clamps a count beyond the end to the rest of the text.
  return Text(text.substr(0, static_cast<std::size_t>(count)));
}

Text text_right(std::string_view text, int count) {
  if (count <= 0) return {};
  const auto n = std::min(text.size(), static_cast<std::size_t>(count));
  return Text(text.substr(text.size() - n));
}

// Example: "abcdef", start 3, count 2 gives "cd"; a count past the end is clamped by substr.
Text text_middle(std::string_view text, int start, int count) {
  if (count <= 0) return {};
  if (start < 1) start = 1;
  const auto from = static_cast<std::size_t>(start - 1);
  if (from >= text.size()) return {};
  return Text(text.substr(from, static_cast<std::size_t>(count)));
}

Text text_before(const Text& text, const Text& marker, int start, bool ignore_case) {
  const int found = text_find(text, marker, start < 1 ? 1 : start, ignore_case);
  if (found < 0) return {};
  // A marker at position 1 gives the empty text, the same as no match.
  return text_left(text, found - 1);
}

Text text_between(const Text& text, const Text& left, const Text& right, int start,
                  bool ignore_case) {
  const Text left_marker = replace_quote_marker(left);
  const Text right_marker = replace_quote_marker(right);
  const int p = text_find(text, left_marker, start < 1 ? 1 : start, ignore_case);
  if (p < 0) return {};
  const int s = p + static_cast<int>(left_marker.size());
  // The right marker is searched from s, the first byte after the left one. Example: x="ab" with
  // both markers "#引号": p = 3, s = 4, q = 6, so text_middle(4, 2) gives "ab".
  const int q = text_find(text, right_marker, s, ignore_case);
  if (q < 0) return {};
  return text_middle(text, s, q - s);
}

// Empty members are kept once like any other. The separator still joins the members when the text
// is split into characters.
Text dedupe_text(const Text& text, const Text& separator, bool split_on_separator) {
  TextArray members;
  if (split_on_separator) {
    members = split_text(text, separator);
  } else {
    split_chars(text, members);
  }
  if (members.empty()) return {};
  TextArray kept;
  Text out;
  for (const Text& member : members) {
    // array_find scans every kept member, so the work grows with the square of the member count.
    if (array_find(kept, member) != -1) continue;
    kept.push_back(member);
    out += member;
    out += separator;
  }
  // At least one member was kept, so out ends with one separator and this cut leaves no separator
  // at the end.
  out.resize(out.size() - separator.size());
  return out;
}

// Widths here come from the byte itself: any byte of 0x81 or above that has a byte after it takes
// two bytes, and CR LF stays together as one member.
int split_chars(const Text& text, TextArray& out) {
  out.clear();
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t length = 1;
    if (pos + 1 < text.size()) {
      const auto byte = static_cast<unsigned char>(text[pos]);
      if (byte >= 0x81 || (text[pos] == '\r' && text[pos + 1] == '\n')) length = 2;
    }
    out.push_back(text.substr(pos, length));
    pos += length;
  }
  return static_cast<int>(out.size());
}

int array_find(const TextArray& array, const Text& text) {
  // Compares byte for byte; the first match wins among duplicates.
  for (std::size_t i = 0; i < array.size(); ++i) {
    if (array[i] == text) return static_cast<int>(i + 1);
  }
  return -1;
}

Text trim_leading_blanks(std::string_view text) {
  std::size_t pos = 0;
  std::size_t len = 0;
  while (pos < text.size() && is_blank_at(text, pos, &len)) pos += len;
  return Text(text.substr(pos));
}

Text trim_trailing_blanks(std::string_view text) {
  // Scan forward so a trailing A1 A1 is only taken when it is a whole character.
  std::size_t keep = 0;
  std::size_t len = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    if (is_blank_at(text, pos, &len)) {
      pos += len;
      continue;
    }
    pos += char_length(text, pos);
    keep = pos;
  }
  return Text(text.substr(0, keep));
}

Text trim_blanks(std::string_view text) { return trim_trailing_blanks(trim_leading_blanks(text)); }

// Blanks are removed everywhere, not only at the ends; other characters are copied whole.
Text remove_all_blanks(std::string_view text) {
  Text out;
  std::size_t len = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    if (is_blank_at(text, pos, &len)) {
      pos += len;
      continue;
    }
    len = char_length(text, pos);
    out.append(text.substr(pos, len));
    pos += len;
  }
  return out;
}

namespace {

// Applies `change` to the single-byte characters only: the trail byte of a double-byte
// character may be a letter, and changing it would make another character.
template <typename Change>
Text change_ascii_letters(std::string_view text, Change change) {
  Text out(text);
  // pos advances by whole characters, so only bytes at character starts are handed to `change`; a
  // trail byte is never reached.
  for (std::size_t pos = 0; pos < out.size(); pos += char_length(out, pos)) {
    out[pos] = change(out[pos]);
  }
  return out;
}

}  // namespace

Text to_upper_ascii(std::string_view text) { return change_ascii_letters(text, ascii_upper); }

Text to_lower_ascii(std::string_view text) { return change_ascii_letters(text, ascii_lower); }

bool equals_ignore_case_ascii(std::string_view a, std::string_view b) {
  // matches_at then compares case-insensitively, so text and needle must hold the same characters
  // as well as the same byte count.
  return a.size() == b.size() && matches_at(a, 0, b, true);
}

Text int_to_text(std::int64_t value) { return std::to_string(value); }

std::int64_t text_to_int(std::string_view text) {
  const Text folded = fold_full_width_digits(text);
  std::string_view digits = numeric_prefix(folded, false);
  if (digits.empty()) return 0;
  const bool negative = digits.front() == '-';
  if (digits.front() == '+' || digits.front() == '-') digits.remove_prefix(1);
  std::int64_t value = 0;
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  for (char c : digits) {
    const int d = c - '0';
    // Checked before value * 10 + d so the product never overflows. "9223372036854775807" fits
    // exactly; "-9223372036854775808" exceeds at its last digit (580 > 579) and so saturates to
    // the minimum.
    if (value > (kMax - d) / 10) return negative ? std::numeric_limits<std::int64_t>::min() : kMax;
    value = value * 10 + d;
  }
  return negative ? -value : value;
}

double text_to_number(std::string_view text) {
  const Text folded = fold_full_width_digits(text);
  std::string_view number = numeric_prefix(folded, true);
  if (number.empty()) return 0.0;
  // The prefix keeps its '-', which from_chars reads as the sign.
  if (number.front() == '+') number.remove_prefix(1);  // from_chars takes '-' only
  double value = 0.0;
  const auto result = std::from_chars(number.data(), number.data() + number.size(), value);
  if (result.ec == std::errc::result_out_of_range) {
    // Too large gives infinity, too small gives zero, each with its sign.
    const bool negative = number.front() == '-';
    // The exponent's sign picks the direction: "1e-400" gives 0.0, "-1e400" gives negative
    // infinity. numeric_prefix keeps an 'e' only with digits after it, so the index after 'e'
    // stays in range.
    const bool tiny = number.find_first_of("eE") != std::string_view::npos &&
                      number[number.find_first_of("eE") + 1] == '-';
    value = tiny ? 0.0 : std::numeric_limits<double>::infinity();
    if (negative) value = -value;
  }
  return value;
}

std::int64_t truncate_to_int64(double value) {
  if (std::isnan(value)) return 0;
  // 2^63 is exactly representable as a double; -2^63 itself passes and converts to the minimum.
  // Example: 3.9 gives 3, -3.9 gives -3.
  constexpr double kLimit = 9223372036854775808.0;  // 2^63
  if (value >= kLimit) return std::numeric_limits<std::int64_t>::max();
  if (value < -kLimit) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(std::trunc(value));
}

}  // namespace brimlow
