#pragma once
// The program's log file: where it lives, and whole lines appended to it, its size kept
// under a limit by one older copy beside it. A log that cannot be written is never an
// error for the caller: the failure comes back as text, nothing else changes.
// The steps live once in log_files.cpp; each system gives its calls in its own file
// (posix_log_files.cpp, win32_log_files.cpp).

#include <cstdint>
#include <string>

namespace brimlow {

// The log keeps under this size; the lines before it went to the older copy.
inline constexpr std::int64_t kLogFileLimitBytes = 1024 * 1024;

// The program's folder for what it keeps about itself: $XDG_STATE_HOME/brimlow (an absolute
// XDG_STATE_HOME), by default ~/.local/state/brimlow; %LOCALAPPDATA%\Brimlow on Windows.
// Empty when the system names no such folder. The folder need not exist.
std::string user_state_folder();

// Where a log file's older copy goes: `path` with ".1" appended.
std::string older_log_file(const std::string& path);

// Appends `line` (which ends with its line feed) to the file at `path` in one write. When
// the line would take the file past `limit` bytes, the file first becomes the older copy
// (replacing the one before). Creates the file private to the user, and its missing folders
// likewise. Empty when the line was written, else what failed.
std::string append_log_line(const std::string& path, const std::string& line,
                            std::int64_t limit = kLogFileLimitBytes);

}  // namespace brimlow
