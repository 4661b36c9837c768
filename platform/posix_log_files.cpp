// The log file's calls on POSIX systems, and the XDG state folder.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/log_file_calls.h"
#include "platform/log_files.h"

namespace brimlow {

std::string user_state_folder() {
  const char* xdg = std::getenv("XDG_STATE_HOME");
  // A relative XDG_STATE_HOME names no folder (the XDG rule): the default applies.
  if (xdg != nullptr && xdg[0] == '/') return std::string(xdg) + "/brimlow";
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] == '\0') return std::string();
  return std::string(home) + "/.local/state/brimlow";
}

namespace log_file_calls {
namespace {

std::string system_error(const std::string& what) { return what + ": " + std::strerror(errno); }

}  // namespace


std::int64_t file_size(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return -1;
  return static_cast<std::int64_t>(status.st_size);
}

std::string move_over(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) == 0) return std::string();
  return system_error("cannot move " + from + " to " + to);
}

std::string append_to_file(const std::string& path, const std::string& data) {
  // O_APPEND: each write lands whole at the end, even with a second program appending.
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0600);
  if (fd < 0) return system_error("cannot open " + path);
  ssize_t written = -1;
  do {
    written = ::write(fd, data.data(), data.size());
  } while (written < 0 && errno == EINTR);
  const std::string failure =
      written == static_cast<ssize_t>(data.size()) ? std::string()
      : written < 0                                 ? system_error("cannot write " + path)
                                                    : "cannot write " + path + ": the disk is full";
  ::close(fd);
  return failure;
}

}  // namespace log_file_calls
}  // namespace brimlow
