#pragma once
// What both systems' shell command files do with the output once the command has ended
// well: take its first line and leave no copy of the secret behind. Only platform/ uses it.

#include <string>

#include "platform/shell_command.h"

namespace brimlow {

// Overwrites the bytes before freeing them (the output is a password).
void wipe(std::string& text);

// The first line of `output` without its line end (LF or CR LF); an empty first line is a
// failure. `output` is wiped either way.
ShellCommandLine take_first_line(std::string& output);

}  // namespace brimlow
