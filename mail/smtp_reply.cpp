#include "mail/smtp_reply.h"

#include <algorithm>

#include "base/text_ops.h"

namespace brimlow {
namespace {

// Spaces and control characters: what a reply line is trimmed of.
bool is_blank_or_control(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte <= 0x20 || byte == 0x7F;
}

std::string_view trim_blank_or_control(std::string_view text, bool leading, bool trailing) {
  while (leading && !text.empty() && is_blank_or_control(text.front())) text.remove_prefix(1);
  while (trailing && !text.empty() && is_blank_or_control(text.back())) text.remove_suffix(1);
  return text;
}

std::string_view trim_spaces(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

}  // namespace

bool reply_is_complete(std::string_view data, int& code) {
  // Only a line whose CR has arrived is judged: bytes after the last CR may be the start of
  // a line still on its way, and "250 AUTH LO" is not "250 AUTH LOGIN".
  const std::size_t line_end = data.rfind('\r');
  if (line_end == std::string_view::npos) return false;
  const std::size_t previous_lf =
      line_end == 0 ? std::string_view::npos : data.rfind('\n', line_end - 1);
  const std::size_t line_start = previous_lf == std::string_view::npos ? 0 : previous_lf + 1;
  if (line_end < line_start + 4 || data[line_start + 3] != ' ') return false;
  code = static_cast<int>(text_to_int(data.substr(line_start, 3)));
  return true;
}

void split_reply_lines(std::string_view data, TextArray& keywords, TextArray& parameters,
                       Text& last_error) {
  const std::size_t lines_before = keywords.size();
  // A reply may begin with the LF of the previous reply's last CR LF, when the two came in
  // separate reads; it belongs to that CR, not to the first line here.
  if (!data.empty() && data[0] == '\n') data.remove_prefix(1);
  std::size_t position = 0;
  while (position < data.size()) {
    const std::size_t cr = data.find('\r', position);
    const std::size_t end = cr == std::string_view::npos ? data.size() : cr;
    const std::string_view line = data.substr(position, end - position);
    position = end + 1;
    if (cr != std::string_view::npos && position < data.size() && data[position] == '\n') {
      ++position;
    }
    if (line.size() <= 4) continue;

    std::string_view rest = trim_blank_or_control(line, false, true);
    rest = trim_blank_or_control(rest.substr(std::min<std::size_t>(4, rest.size())), true, false);
    const std::size_t space = rest.find(' ');
    if (space == std::string_view::npos) {
      keywords.emplace_back(rest);
      parameters.emplace_back();
    } else {
      keywords.emplace_back(trim_spaces(rest.substr(0, space)));
      parameters.emplace_back(trim_spaces(rest.substr(space + 1)));
    }
  }
  if (keywords.size() == lines_before) {
    last_error = Text(data);
    return;
  }
  last_error = keywords.back();
  if (!parameters.back().empty()) last_error += ' ' + parameters.back();
}

}  // namespace brimlow
