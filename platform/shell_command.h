#pragma once
// Runs a short command of the user's through the system shell and takes the first line it
// prints: how a password manager or keyring hands over a secret. The calls live behind
// this header, in one file per system (posix_shell_command.cpp).

#include <stop_token>
#include <string>

namespace brimlow {

struct ShellCommandLine {
  bool ok = false;
  std::string line;     // ok: the first line of standard output, without its line end
  std::string failure;  // not ok: why, never the output itself
};

// Runs `command` with /bin/sh -c, standard input from /dev/null and standard error shared
// with this process. Succeeds when the command ends with status 0 within `timeout_ms` and
// printed a non-empty first line. A command still running at the time-out, or at a stop
// request (seen within a few tens of milliseconds), is killed with everything it started,
// never waited for; a stop request fails as the time-out does. Output past 64 KiB is a
// failure (no password is that long).
ShellCommandLine first_line_of_shell_command(const std::string& command, int timeout_ms,
                                             const std::stop_token& stop = {});

}  // namespace brimlow
