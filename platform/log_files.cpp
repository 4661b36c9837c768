// The log file's steps, the same on every system: the folder, the size check, the move to
// the older copy and the append. The calls themselves are each system's (log_file_calls.h).
#include "platform/log_files.h"

#include <mutex>

#include "platform/log_file_calls.h"
#include "platform/private_folders.h"

namespace brimlow {

std::string older_log_file(const std::string& path) { return path + ".1"; }

std::string append_log_line(const std::string& path, const std::string& line,
                            std::int64_t limit) {
  if (path.empty()) return "no log file";
  // Lines come from several threads (the engine, the mail's, each robot's): the size check,
  // the move aside and the append of one line must not interleave with another's.
  static std::mutex one_line_at_a_time;
  const std::lock_guard<std::mutex> hold(one_line_at_a_time);
  const std::string folder = private_folders::folder_of(path);
  if (!private_folders::make_missing_folders(folder)) {
    return "cannot create the folder " + folder;
  }
  // An empty file takes even an over-long line: moving it aside would gain nothing.
  const std::int64_t size = log_file_calls::file_size(path);
  if (size > 0 && size + static_cast<std::int64_t>(line.size()) > limit) {
    const std::string moved = log_file_calls::move_over(path, older_log_file(path));
    // Appending anyway would let the file grow without bound; the line is lost instead.
    if (!moved.empty()) return moved;
  }
  return log_file_calls::append_to_file(path, line);
}

}  // namespace brimlow
