#include "platform/list_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
      : path_(std::move(pattern)), fd_(mkstemp(path_.data())) {
    if (fd_.get() < 0) path_.clear();
  }
  ~TemporaryFile() {
    if (!path_.empty()) unlink(path_.c_str());
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  bool made() const { return fd_.get() >= 0; }
  FileDescriptor& file() { return fd_; }
  const std::string& path() const { return path_; }
  // The file has been renamed into place and is no longer ours to remove.
  void keep() { path_.clear(); }

 private:
  std::string path_;
  FileDescriptor fd_;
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

// Write beside the target and rename over it: a crash or a full disk never leaves a
// half-written list. Nothing is written when no temporary file can be made there.
enum class Replaced { kDone, kFailed, kFolderRefused };

Replaced replace_by_rename(const std::string& target, mode_t mode, const Bytes& bytes) {
  TemporaryFile temporary(target + ".XXXXXX");
  if (!temporary.made()) return Replaced::kFolderRefused;
  const int fd = temporary.file().get();
  if (!write_all(fd, bytes) || fchmod(fd, mode) != 0 || fsync(fd) != 0 ||
      !temporary.file().close_file()) {
    return Replaced::kFailed;
  }
  if (rename(temporary.path().c_str(), target.c_str()) != 0) return Replaced::kFolderRefused;
  temporary.keep();
  return Replaced::kDone;
}

// A folder that takes no new file (read-only, or a sticky folder the file's owner shares)
// can still hold a writable list: rewrite it where it is. The old bytes are overwritten
// first and the rest cut off afterwards, so a full disk fails before the file shrinks.
bool rewrite_in_place(const std::string& target, const Bytes& bytes) {
  FileDescriptor file(open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK));
  if (file.get() < 0) return false;
  struct stat info {};
  if (fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  return write_all(file.get(), bytes) &&
         ftruncate(file.get(), static_cast<off_t>(bytes.size())) == 0 &&
         fsync(file.get()) == 0 && file.close_file();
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
