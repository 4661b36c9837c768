#include "platform/list_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <utility>

namespace brimlow {

namespace {

// Owns a file descriptor.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  int get() const { return fd_; }
  // Closes now, so a failed close (a delayed write error) is seen.
  bool close_file() {
    const int fd = fd_;
    fd_ = -1;
    return close(fd) == 0;
  }

 private:
  int fd_;
};

// Owns a file descriptor and, until released, the temporary file it was opened on.
class TemporaryFile {
 public:
  explicit TemporaryFile(std::string pattern)
      : path_(std::move(pattern)), fd_(mkstemp(path_.data())), error_(errno) {
    if (fd_.get() < 0) path_.clear();
  }
  ~TemporaryFile() {
    if (!path_.empty()) unlink(path_.c_str());
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  bool made() const { return fd_.get() >= 0; }
  // Why it could not be made.
  int error() const { return error_; }
  FileDescriptor& file() { return fd_; }
  const std::string& path() const { return path_; }
  // The file has been renamed into place and is no longer ours to remove.
  void keep() { path_.clear(); }

 private:
  std::string path_;
  FileDescriptor fd_;
  int error_;
};

bool write_all(int fd, const Bytes& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

mode_t new_file_mode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

// Only a folder that refuses us (read-only: no temporary file; sticky, with the list
// belonging to someone else: no rename over it) sends the save to the in-place rewrite.
// Any other failure (no space or inodes, no descriptors, a name too long for the temporary
// suffix) would hit the in-place write just the same, so it ends the save with the old
// list untouched.
bool folder_refuses(int error) { return error == EACCES || error == EPERM || error == EROFS; }

// The folder holding `target`, for syncing its entries.
std::string folder_of(const std::string& target) {
  const size_t slash = target.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : target.substr(0, slash);
}

// Makes a rename in `folder` durable, so a power cut cannot bring the old file back. A
// folder we may not read, or a file system that cannot sync folders, is left as it is:
// the new list is in place either way.
bool sync_folder(const std::string& folder) {
  FileDescriptor file(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (file.get() < 0) return true;
  return fsync(file.get()) == 0 || errno == EINVAL;
}

// Write beside the target and rename over it: a crash or a full disk never leaves a
// half-written list.
enum class Replaced { kDone, kFailed, kFolderRefused };

Replaced replace_by_rename(const std::string& target, mode_t mode, const Bytes& bytes) {
  TemporaryFile temporary(target + ".XXXXXX");
  if (!temporary.made()) {
    return folder_refuses(temporary.error()) ? Replaced::kFolderRefused : Replaced::kFailed;
  }
  const int fd = temporary.file().get();
  if (!write_all(fd, bytes) || fchmod(fd, mode) != 0 || fsync(fd) != 0 ||
      !temporary.file().close_file()) {
    return Replaced::kFailed;
  }
  if (rename(temporary.path().c_str(), target.c_str()) != 0) {
    return folder_refuses(errno) ? Replaced::kFolderRefused : Replaced::kFailed;
  }
  temporary.keep();
  return sync_folder(folder_of(target)) ? Replaced::kDone : Replaced::kFailed;
}

// Grows the file from `old_size` to `new_size` with zero bytes, for a file system that
// cannot reserve space. The list's import stops at the first NUL, so a file left like
// this by a crash still reads as the old list.
bool extend_with_zeros(int fd, off_t old_size, off_t new_size) {
  static const std::uint8_t zeros[4096] = {};
  for (off_t at = old_size; at < new_size;) {
    const size_t chunk = static_cast<size_t>(std::min<off_t>(new_size - at, sizeof zeros));
    const ssize_t n = pwrite(fd, zeros, chunk, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += n;
  }
  return true;
}

// Makes sure the file holds `new_size` bytes of space before any old byte is overwritten,
// so a full disk, a quota or a file-size limit fails here with the old list whole. A list
// that does not grow needs no new space. On failure the file is cut back to its old length.
bool reserve_length(int fd, off_t old_size, off_t new_size) {
  if (new_size <= old_size) return true;
  int error = 0;
  do {
    error = posix_fallocate(fd, 0, new_size);
  } while (error == EINTR);
  // No reservation on this file system: the zeros take the space the same way.
  const bool reserved = error == 0 || ((error == EOPNOTSUPP || error == EINVAL) &&
                                       extend_with_zeros(fd, old_size, new_size));
  if (reserved && fsync(fd) == 0) return true;
  // Gives back what was added; should that fail too, the old bytes are still all there and
  // the import stops at the first NUL of the zeros.
  [[maybe_unused]] const int given_back = ftruncate(fd, old_size);
  return false;
}

// A folder that takes no new file (read-only, or a sticky folder the file's owner shares)
// can still hold a writable list: rewrite it where it is. The new length is reserved
// before the first old byte is overwritten, and the rest cut off afterwards.
bool rewrite_in_place(const std::string& target, const Bytes& bytes) {
  FileDescriptor file(open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK));
  if (file.get() < 0) return false;
  struct stat info {};
  if (fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  const auto new_size = static_cast<off_t>(bytes.size());
  return reserve_length(file.get(), info.st_size, new_size) && write_all(file.get(), bytes) &&
         ftruncate(file.get(), new_size) == 0 && fsync(file.get()) == 0 && file.close_file();
}

}  // namespace

Bytes load_list_file(const std::string& path) {
  if (path.empty()) return Bytes();
  // Non-blocking, so a named pipe or a device chosen in the dialog cannot hold the window
  // thread in open(); anything but a regular file then reads as no bytes.
  FileDescriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (file.get() < 0) return Bytes();
  struct stat info {};
  if (fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return Bytes();
  Bytes bytes;
  bytes.reserve(static_cast<size_t>(info.st_size));
  std::uint8_t chunk[65536];
  for (;;) {
    const ssize_t n = read(file.get(), chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Bytes();
    if (n == 0) break;
    bytes.insert(bytes.end(), chunk, chunk + n);
  }
  return bytes;
}

bool save_list_file(const std::string& path, const Bytes& bytes) {
  if (path.empty()) return false;
  std::string target = path;
  const size_t slash = target.rfind('/');
  const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  // A name with a wildcard is the dialog's pattern ("*.txt" before any choice), not a file.
  if (name.empty() || name.find_first_of("*?") != std::string::npos) return false;

  mode_t mode = new_file_mode();
  struct stat info {};
  const bool exists = stat(target.c_str(), &info) == 0;
  if (exists) {
    // Renaming over a read-only file would replace it; leave it as it is. The mode bits
    // count too, so a read-only file stays untouched even for a privileged user.
    if (!S_ISREG(info.st_mode) || access(target.c_str(), W_OK) != 0 ||
        (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
      return false;
    }
    mode = info.st_mode & 07777;
    // A list reached through a symbolic link is the file the link points at: the rename
    // below would otherwise replace the link and leave that file with the old list.
    if (char* resolved = realpath(target.c_str(), nullptr)) {
      target = resolved;
      std::free(resolved);
    }
  } else if (errno != ENOENT) {
    return false;
  }

  switch (replace_by_rename(target, mode, bytes)) {
    case Replaced::kDone: return true;
    case Replaced::kFailed: return false;
    case Replaced::kFolderRefused: return exists && rewrite_in_place(target, bytes);
  }
  return false;
}

}  // namespace brimlow
