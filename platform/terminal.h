#pragma once
// The terminal a command-line tool talks to: whether standard input is one, and reading a
// line from it without showing what is typed (a password). The calls live behind this
// header, in one file per system (posix_terminal.cpp, win32_terminal.cpp); the line read
// they share in terminal_lines.cpp.

#include <optional>
#include <string>

namespace brimlow {

// True when standard input is a terminal (someone types the answers).
bool standard_input_is_terminal();

// One line from standard input without its line end; nothing at end of input. With
// `hide_typing` and a terminal, what is typed is not shown: echo is off for this line only,
// and comes back before Ctrl-C, Ctrl-Z or the terminal's end take effect.
std::optional<std::string> read_input_line(bool hide_typing);

}  // namespace brimlow
