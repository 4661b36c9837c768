// The console on Windows: standard input is a console when its mode can be read, and echo
// is a flag of that mode. Input that is not a console is read as on every system
// (terminal_lines.cpp).
#include <windows.h>

#include "platform/terminal.h"
#include "platform/terminal_lines.h"

namespace brimlow {
namespace {

HANDLE standard_input() { return GetStdHandle(STD_INPUT_HANDLE); }

// What the console control handler needs while echo is off. It runs on a thread of its own,
// which can reach nothing else; only one prompt is ever open at a time.
struct HiddenTyping {
  HANDLE input = nullptr;
  DWORD shown = 0;
};
HiddenTyping* volatile g_hidden_typing = nullptr;

// Ctrl+C, Ctrl+Break or the console closing: the echo comes back, then the system's own
// handler ends the program as it would have.
BOOL WINAPI show_typing_on_control(DWORD) {
  if (HiddenTyping* typing = g_hidden_typing) SetConsoleMode(typing->input, typing->shown);
  return FALSE;
}

// Echo off for the lifetime of the object, when standard input is a console.
class EchoOff {
 public:
  EchoOff() {
    typing_.input = standard_input();
    if (!GetConsoleMode(typing_.input, &typing_.shown)) return;
    g_hidden_typing = &typing_;
    handler_ = SetConsoleCtrlHandler(show_typing_on_control, TRUE) != 0;
    // Line input stays on: Enter still ends the line and the console still edits it.
    active_ = SetConsoleMode(typing_.input, typing_.shown & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
  }
  ~EchoOff() {
    if (active_) SetConsoleMode(typing_.input, typing_.shown);
    if (handler_) SetConsoleCtrlHandler(show_typing_on_control, FALSE);
    if (g_hidden_typing == &typing_) g_hidden_typing = nullptr;
  }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;
  bool active() const { return active_; }

 private:
  HiddenTyping typing_;
  bool handler_ = false;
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
  // A pipe or a file, read as on every system.
  return read_line_by_bytes([](char& c) {
    DWORD n = 0;
    if (!ReadFile(standard_input(), &c, 1, &n, nullptr)) {
      // The writer closed its end of a pipe: the end of input.
      return GetLastError() == ERROR_BROKEN_PIPE ? ByteRead::kEnd : ByteRead::kFailed;
    }
    return n == 0 ? ByteRead::kEnd : ByteRead::kByte;
  });
}

}  // namespace brimlow
