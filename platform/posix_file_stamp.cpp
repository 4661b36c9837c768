/*
 * Turns stat results into FileStamp values: look_at_file reports a found path with its stamp, any
 * error but a missing path or folder as unknown, and otherwise leaves the status at its default.
 */
#include <errno.h>
#include <sys/stat.h>

#include "platform/file_stamp.h"
#include "platform/posix_files.h"

namespace brimlow {

FileStamp posix::file_stamp_of(const struct stat& status) {
  FileStamp stamp;
  stamp.device = static_cast<std::uint64_t>(status.st_dev);
  stamp.inode = static_cast<std::uint64_t>(status.st_ino);
  stamp.size = static_cast<std::int64_t>(status.st_size);
  // Seconds and nanoseconds in one count: 2 s and 5 ns give 2000000005.
  stamp.modified_ns =
      static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
  stamp.mode = static_cast<std::uint32_t>(status.st_mode);
  return stamp;
}

FileLook look_at_file(const std::string& path) {
  FileLook look;
  struct stat status {};
  if (::stat(path.c_str(), &status) == 0) {
    look.status = FileLook::Status::kFound;
    look.stamp = posix::file_stamp_of(status);
  } else if (errno != ENOENT && errno != ENOTDIR) {
    look.status = FileLook::Status::kUnknown;
  }
  return look;
}

}  // namespace brimlow
