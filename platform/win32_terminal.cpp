// The console on Windows: standard input is a console when its mode can be read, and echo
// is a flag of that mode.
#include <windows.h>

#include "platform/terminal.h"

namespace brimlow {
namespace {

HANDLE standard_input() { return GetStdHandle(STD_INPUT_HANDLE); }

// Echo off for the lifetime of the object, when standard input is a console.
class EchoOff {
 public:
  EchoOff() {
    if (!GetConsoleMode(standard_input(), &saved_)) return;
    // Line input stays on: Enter still ends the line and the console still edits it.
    active_ = SetConsoleMode(standard_input(), saved_ & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
  }
  ~EchoOff() {
    if (active_) SetConsoleMode(standard_input(), saved_);
  }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;
  bool active() const { return active_; }

 private:
  DWORD saved_ = 0;
  bool active_ = false;
};

// The console's input as UTF-8, without its line end; nothing when the input ended.
std::optional<std::string> read_console_line() {
  std::wstring wide;
  for (;;) {
    wchar_t c = 0;
    DWORD n = 0;
    if (!ReadConsoleW(standard_input(), &c, 1, &n, nullptr)) return std::nullopt;
    if (n == 0) break;
    if (c == L'\n') break;
    // Ctrl+Z at the start of a line is the console's end of input.
    if (c == 0x1a && wide.empty()) return std::nullopt;
    wide += c;
  }
  if (!wide.empty() && wide.back() == L'\r') wide.pop_back();
  std::string line;
  if (!wide.empty()) {
    const int size = static_cast<int>(wide.size());
    const int needed =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    if (needed > 0) {
      line.assign(static_cast<std::size_t>(needed), '\0');
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, line.data(), needed, nullptr, nullptr);
    }
    SecureZeroMemory(wide.data(), wide.size() * sizeof(wchar_t));
  }
  return line;
}

}  // namespace

bool standard_input_is_terminal() {
  DWORD mode = 0;
  return GetConsoleMode(standard_input(), &mode) != 0;
}

std::optional<std::string> read_input_line(bool hide_typing) {
  if (standard_input_is_terminal()) {
    std::optional<std::string> line;
    {
      std::optional<EchoOff> echo_off;
      if (hide_typing) echo_off.emplace();
      // The console's own call reads what was typed in any language, as UTF-8 here.
      line = read_console_line();
      // The Enter key typed with echo off moved nowhere: the next output starts a line.
      if (echo_off && echo_off->active()) {
        DWORD written = 0;
        if (!WriteConsoleW(GetStdHandle(STD_OUTPUT_HANDLE), L"\r\n", 2, &written, nullptr)) {
          WriteConsoleW(GetStdHandle(STD_ERROR_HANDLE), L"\r\n", 2, &written, nullptr);
        }
      }
    }
    return line;
  }
  // A pipe or a file: byte by byte, so nothing of the next line is buffered away from a
  // later reader.
  std::string line;
  for (;;) {
    char c = 0;
    DWORD n = 0;
    if (!ReadFile(standard_input(), &c, 1, &n, nullptr)) {
      // The writer closed its end of a pipe: the end of input.
      if (GetLastError() == ERROR_BROKEN_PIPE && !line.empty()) break;
      return std::nullopt;
    }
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
