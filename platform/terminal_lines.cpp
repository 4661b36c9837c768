/*
 * Builds one line from a caller's byte reader, stopping at LF and dropping a CR just before it.
 */
#include "platform/terminal_lines.h"

namespace brimlow {

std::optional<std::string> read_line_by_bytes(const std::function<ByteRead(char& c)>& read_byte) {
  std::string line;
  for (;;) {
    char c = 0;
    const ByteRead got = read_byte(c);
    if (got == ByteRead::kFailed) return std::nullopt;
    if (got == ByteRead::kEnd) {
      // A last line without LF still counts.
      if (line.empty()) return std::nullopt;
      break;
    }
    if (c == '\n') break;
    line += c;
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace brimlow
