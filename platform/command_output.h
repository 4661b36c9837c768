#pragma once
// What both systems' shell command files do with the output once the command has ended
// well: take its first line and leave no copy of the secret behind. Only platform/ uses it.

#include <cstddef>
#include <string>

#include "platform/shell_command.h"

namespace brimlow {

// Output past this is refused: no password is that long.
inline constexpr std::size_t kMaxCommandOutput = 64 * 1024;
// How long each wait for the command lasts before a stop request is looked at again: short
// enough that closing the program never feels the wait.
inline constexpr int kCommandWaitSliceMs = 20;

// True, with the output wiped and `result`'s failure set, when `output` has grown past
// kMaxCommandOutput.
bool output_over_limit(std::string& output, ShellCommandLine& result);

// Overwrites the bytes before freeing them (the output is a password).
void wipe(std::string& text);

// The first line of `output` without its line end (LF or CR LF); an empty first line is a
// failure. `output` is wiped either way.
ShellCommandLine take_first_line(std::string& output);

}  // namespace brimlow
