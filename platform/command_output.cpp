/*
 * Helpers for a command's output, which holds a secret: every path that is done with the buffer
 * overwrites it before clearing it.
 */
#include "platform/command_output.h"

#include <algorithm>

namespace brimlow {

void wipe(std::string& text) {
  std::fill(text.begin(), text.end(), '\0');
  text.clear();
}

ShellCommandLine take_first_line(std::string& output) {
  ShellCommandLine result;
  std::size_t end = output.find('\n');
  if (end == std::string::npos) end = output.size();
  // A CR before the LF is dropped, so "pw\r\n" gives "pw".
  if (end > 0 && output[end - 1] == '\r') --end;
  if (end == 0) {
    result.failure = "its first line of output is empty";
  } else {
    result.line.assign(output, 0, end);
    result.ok = true;
  }
  // Wiped even on failure, once the line has been copied out.
  wipe(output);
  return result;
}

bool output_over_limit(std::string& output, ShellCommandLine& result) {
  // Output of exactly kMaxCommandOutput bytes still passes.
  if (output.size() <= kMaxCommandOutput) return false;
  wipe(output);
  result.failure = "it printed more than " + std::to_string(kMaxCommandOutput) + " bytes";
  return true;
}

}  // namespace brimlow
