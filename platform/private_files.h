#pragma once
// Files that hold a secret and belong to the user alone (the mail account file): where the
// user's own settings live, reading such a file only when nobody else may read or change
// it, and writing one that only its owner can read, without ever leaving it half-written.
// Paths are spelled as the file system spells them (UTF-8 on POSIX). The calls live behind
// this header, in one file per system (posix_private_files.cpp, win32_private_files.cpp);
// the steps around them once, in private_file_steps.cpp.

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/file_stamp.h"

namespace brimlow {

// The program's folder inside the user's configuration folder: $XDG_CONFIG_HOME/brimlow,
// by default ~/.config/brimlow. Empty when the system names no home for the user. The
// folder need not exist.
std::string user_config_folder();

// `name` inside `folder` with the system's separator; `name` alone when `folder` is empty.
std::string path_in_folder(const std::string& folder, const std::string& name);

struct PrivateFileRead {
  enum class Status {
    kMissing,       // nothing at that path
    kRead,          // `content` holds the whole file
    kOpenToOthers,  // another user may read or change it (its mode or access list lets
                    // them in, or it is theirs): refused unread
    kFailed,        // not a regular file, unreadable, or larger than the limit
  };
  Status status = Status::kMissing;
  std::string content;  // the bytes as they are
  FileStamp stamp;      // set for every status but kMissing
  std::string failure;  // kFailed and kOpenToOthers: why, in a few words
  // kOpenToOthers: a command that makes the file private where it lies, when the system
  // has one ("chmod 600 PATH"); empty where there is none (Windows) or it cannot help.
  // kFailed: the same for the owner's own file that its mode keeps even the owner out of.
  std::string quick_fix;
  // kOpenToOthers: the file is the caller's own, so make_file_private() can mend it.
  bool owned_by_caller = false;
};

// Reads a file that must be private to the user running the program, at most `max_bytes`
// of it. It must belong to that user; on POSIX its mode admits nobody else, on Windows its
// access list admits nobody but its owner, SYSTEM and the Administrators (a file system
// without access lists, such as FAT, admits everyone).
PrivateFileRead read_private_file(const std::string& path, std::size_t max_bytes);

// The file's bytes whoever else may read it (never kOpenToOthers), at most `max_bytes`: for
// a copy of a file that is about to be replaced, which the copy must keep whole.
PrivateFileRead read_file_as_it_is(const std::string& path, std::size_t max_bytes);

// Makes the caller's own file at `path` private where it lies, keeping every byte: mode
// 0600 on POSIX; on Windows an access list for the owner alone, nothing inherited. Empty
// on success, else why not (another user's file, no access lists on that file system).
std::string make_file_private(const std::string& path);

// Replaces `path` with `content`, readable and writable by the owner only (0600; on Windows
// an access list for the owner alone, nothing inherited). Creates the missing folders on
// the way, private to the owner (0700). Writes a temporary file beside the target, private
// from its creation, and renames it over, so the target is either the old file or the new
// one. An empty result means success; otherwise it says what failed (on Windows also a
// file system that keeps no access list).
std::string write_private_file(const std::string& path, const std::string& content);

}  // namespace brimlow
