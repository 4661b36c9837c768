#pragma once
// Internal to platform/: the list save's steps, written once for every system. A new file
// beside the list is written, flushed and put in the list's place; when the folder refuses
// that, the list is rewritten where it is, after its new length has been reserved. Each
// system's list file (posix_list_files.cpp, win32_list_files.cpp) gives only the calls
// below, and save_list_file hands them to save_list. Tests drive the steps through the same
// calls, with chosen ones failing.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/text.h"

namespace brimlow::list_save {

// How one call into the file system ended, as far as the save cares.
enum class Call {
  kDone,
  kRefused,  // the folder or the file refuses us (read-only, no right to add or rename)
  kBusy,     // another program holds one of the files; the same call may pass a little later
  kFailed,   // anything else: full disk, quota, a name too long, an I/O error
};

// What stands under the list's name before the save.
struct Target {
  enum class Kind { kMissing, kFile, kLeftAlone };
  Kind kind = Kind::kLeftAlone;
  std::string path;         // the file the save writes (a symbolic link's target)
  std::uint32_t mode = 0;   // permission bits for the new file, where the system has them
};

// The reservation of a file's new length.
enum class Reserved { kDone, kUnsupported, kFailed };

// An open file of the save's; the owner closes it.
class SaveFile {
 public:
  virtual ~SaveFile() = default;
  // The bytes written at `offset`, at least one; nothing on failure.
  virtual std::optional<std::size_t> write_some_at(std::uint64_t offset,
                                                   const std::uint8_t* bytes,
                                                   std::size_t size) = 0;
  virtual std::optional<std::uint64_t> size() = 0;
  // Takes disk space for `length` bytes, so later writes up to there cannot run out of it.
  virtual Reserved reserve(std::uint64_t length) = 0;
  virtual bool cut_to(std::uint64_t length) = 0;
  // Down to the disk.
  virtual bool flush() = 0;
  // Closes now, so a delayed write error is seen.
  virtual bool close() = 0;
};

struct Opened {
  Call result = Call::kFailed;
  std::unique_ptr<SaveFile> file;
  std::string path;
};

// The file system calls the steps make. Paths are spelled as the file system spells them
// (UTF-8; each system converts them itself).
class FileCalls {
 public:
  virtual ~FileCalls() = default;
  // The characters that end a folder's name in a path.
  virtual std::string_view separators() const = 0;
  virtual Target inspect(const std::string& path) = 0;
  // A new empty file under a fresh name beside `target`, with `mode` where the system has
  // permission bits.
  virtual Opened create_beside(const std::string& target, std::uint32_t mode) = 0;
  // The existing regular file at `path`, opened for writing.
  virtual Opened open_existing(const std::string& path) = 0;
  // Puts `from` in place of the existing `target`. A system whose replace can fail half-way
  // may leave `target` missing; it keeps the old file at `backup` then, if it can.
  virtual Call replace(const std::string& from, const std::string& target,
                       const std::string& backup) = 0;
  // Renames `from` to `to`, over any file there.
  virtual Call move(const std::string& from, const std::string& to) = 0;
  virtual bool exists(const std::string& path) = 0;
  virtual void remove(const std::string& path) = 0;
  // Makes a rename beside `path` survive a power cut, where the system can.
  virtual bool sync_folder_of(const std::string& path) = 0;
  // Waits before a busy file is tried again.
  virtual void pause(int milliseconds);
};

// How long a file held by another program is tried again, in pauses of kBusyPauseMs.
constexpr int kBusyPauseMs = 50;
constexpr int kBusyTriesMs = 1000;

// Replaces the content of `path` with `bytes` through `calls`: list_files.h's save_list_file.
bool save_list(FileCalls& calls, const std::string& path, const Bytes& bytes);

// The running system's calls (the real files).
std::unique_ptr<FileCalls> system_file_calls();

}  // namespace brimlow::list_save
