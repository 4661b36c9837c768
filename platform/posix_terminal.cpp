#include <errno.h>
#include <termios.h>
#include <unistd.h>

#include "platform/terminal.h"

namespace brimlow {
namespace {

// Echo off for the lifetime of the object, when standard input is a terminal. Switched at
// once both ways: flushing would drop answers typed ahead.
class EchoOff {
 public:
  EchoOff() {
    if (::tcgetattr(STDIN_FILENO, &saved_) != 0) return;
    termios quiet = saved_;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ECHONL;  // the Enter key still moves to the next line
    active_ = ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet) == 0;
  }
  ~EchoOff() {
    if (active_) ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
  }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;

 private:
  termios saved_{};
  bool active_ = false;
};

}  // namespace

bool standard_input_is_terminal() { return ::isatty(STDIN_FILENO) == 1; }

std::optional<std::string> read_input_line(bool hide_typing) {
  std::optional<EchoOff> echo_off;
  if (hide_typing && standard_input_is_terminal()) echo_off.emplace();
  // Byte by byte with read(): nothing of the next line is buffered away from a later
  // reader, and no copy of a password stays in a stdio buffer.
  std::string line;
  for (;;) {
    char c = 0;
    const ssize_t n = ::read(STDIN_FILENO, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) {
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
