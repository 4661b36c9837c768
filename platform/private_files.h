#pragma once
// Files that hold a secret and belong to the user alone (the mail account file): where the
// user's own settings live, reading such a file only when nobody else may read or change
// it, and writing one that only its owner can read, without ever leaving it half-written.
// Paths are spelled as the file system spells them (UTF-8 on POSIX). The calls live behind
// this header, in one file per system (posix_private_files.cpp).

#include <cstddef>
#include <cstdint>
#include <string>

namespace brimlow {

// The program's folder inside the user's configuration folder: $XDG_CONFIG_HOME/brimlow,
// by default ~/.config/brimlow. Empty when the system names no home for the user. The
// folder need not exist.
std::string user_config_folder();

// `name` inside `folder` with the system's separator; `name` alone when `folder` is empty.
std::string path_in_folder(const std::string& folder, const std::string& name);

// Tells one state of a file from another, so a reader notices that the file changed.
struct FileStamp {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t modified_ns = 0;
  std::uint32_t mode = 0;
  bool operator==(const FileStamp&) const = default;
};

struct PrivateFileRead {
  enum class Status {
    kMissing,       // nothing at that path
    kRead,          // `content` holds the whole file
    kOpenToOthers,  // group or others may read or write it: refused unread
    kFailed,        // not a regular file, unreadable, or larger than the limit
  };
  Status status = Status::kMissing;
  std::string content;  // the bytes as they are
  FileStamp stamp;      // set for every status but kMissing
  std::string failure;  // kFailed: why, in a few words
};

// Reads a file that must be private to its owner, at most `max_bytes` of it.
PrivateFileRead read_private_file(const std::string& path, std::size_t max_bytes);

// Replaces `path` with `content`, readable and writable by the owner only (0600). Creates
// the missing folders on the way, private to the owner (0700). Writes a temporary file
// beside the target and renames it over, so the target is either the old file or the new
// one. An empty result means success; otherwise it says what failed.
std::string write_private_file(const std::string& path, const std::string& content);

}  // namespace brimlow
