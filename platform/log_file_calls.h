#pragma once
// The system calls behind the log file (log_files.h), one file per system. Only the
// platform's log files include this.

#include <cstdint>
#include <string>

namespace brimlow::log_file_calls {

// The file's size in bytes; -1 when there is no file (or it cannot be looked at).
std::int64_t file_size(const std::string& path);

// Moves `from` over `to`, replacing it. Empty on success, else why not.
std::string move_over(const std::string& from, const std::string& to);

// Opens `path` for appending (created private to the user when missing) and writes `data`
// at its end in one write call. Empty on success, else why not.
std::string append_to_file(const std::string& path, const std::string& data);

}  // namespace brimlow::log_file_calls
