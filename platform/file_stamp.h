#pragma once
// A file's identity, size and last change, so a reader can tell that a file changed
// without reading it again. The call lives in one file per system (posix_file_stamp.cpp,
// win32_file_stamp.cpp).

#include <cstdint>
#include <string>

namespace brimlow {

// Tells one state of a file from another, so a reader notices that the file changed.
struct FileStamp {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t modified_ns = 0;
  std::uint32_t mode = 0;  // POSIX: st_mode; Windows: the file's attributes
  bool operator==(const FileStamp&) const = default;
};

struct FileLook {
  enum class Status {
    kMissing,  // nothing at that path
    kFound,    // `stamp` holds its state
    kUnknown,  // something may be there, but the system would not say (no access, say)
  };
  Status status = Status::kMissing;
  FileStamp stamp;
  bool operator==(const FileLook&) const = default;
};

// The state of whatever is at `path` (a symbolic link is followed), without opening it for
// reading. Cheap: one system call on POSIX.
FileLook look_at_file(const std::string& path);

}  // namespace brimlow
