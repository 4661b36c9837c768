// The list file on POSIX: reads that never wait on a pipe or a device, and the calls the
// list save's shared steps (list_save_steps.cpp) make.
#include "platform/list_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/list_save_steps.h"
#include "platform/private_folders.h"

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

}  // namespace

namespace list_save {
namespace {

// Only a folder that refuses us (read-only: no new file; sticky, with the list belonging
// to someone else: no rename over it) is a refusal; the steps then rewrite in place.
Call outcome_of(int error) {
  return error == EACCES || error == EPERM || error == EROFS ? Call::kRefused : Call::kFailed;
}

mode_t new_file_mode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

class PosixFile final : public SaveFile {
 public:
  explicit PosixFile(int fd) : fd_(fd) {}

  std::optional<std::size_t> write_some_at(std::uint64_t offset, const std::uint8_t* bytes,
                                           std::size_t size) override {
    for (;;) {
      const ssize_t n = pwrite(fd_.get(), bytes, size, static_cast<off_t>(offset));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return std::nullopt;
      return static_cast<std::size_t>(n);
    }
  }
  std::optional<std::uint64_t> size() override {
    struct stat info {};
    if (fstat(fd_.get(), &info) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(info.st_size);
  }
  Reserved reserve(std::uint64_t length) override {
    int error = 0;
    do {
      error = posix_fallocate(fd_.get(), 0, static_cast<off_t>(length));
    } while (error == EINTR);
    if (error == 0) return Reserved::kDone;
    return error == EOPNOTSUPP || error == EINVAL ? Reserved::kUnsupported : Reserved::kFailed;
  }
  bool cut_to(std::uint64_t length) override {
    return ftruncate(fd_.get(), static_cast<off_t>(length)) == 0;
  }
  bool flush() override { return fsync(fd_.get()) == 0; }
  bool close() override { return fd_.close_file(); }

 private:
  FileDescriptor fd_;
};

class PosixFileCalls final : public FileCalls {
 public:
  std::string_view separators() const override { return "/"; }

  Target inspect(const std::string& path) override {
    Target target;
    target.path = path;
    target.mode = new_file_mode();
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
      if (errno == ENOENT) target.kind = Target::Kind::kMissing;
      return target;
    }
    // Renaming over a read-only file would replace it; leave it as it is. The mode bits
    // count too, so a read-only file stays untouched even for a privileged user.
    if (!S_ISREG(info.st_mode) || access(path.c_str(), W_OK) != 0 ||
        (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
      return target;
    }
    target.kind = Target::Kind::kFile;
    target.mode = info.st_mode & 07777;
    // A list reached through a symbolic link is the file the link points at: the rename
    // would otherwise replace the link and leave that file with the old list.
    if (char* resolved = realpath(path.c_str(), nullptr)) {
      target.path = resolved;
      std::free(resolved);
    }
    return target;
  }

  Opened create_beside(const std::string& target, std::uint32_t mode) override {
    Opened opened;
    std::string path = target + ".XXXXXX";
    const int fd = mkstemp(path.data());
    if (fd < 0) {
      opened.result = outcome_of(errno);
      return opened;
    }
    auto file = std::make_unique<PosixFile>(fd);
    if (fchmod(fd, static_cast<mode_t>(mode)) != 0) {
      file.reset();
      unlink(path.c_str());
      return opened;
    }
    opened.result = Call::kDone;
    opened.file = std::move(file);
    opened.path = std::move(path);
    return opened;
  }

  Opened open_existing(const std::string& path) override {
    Opened opened;
    const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
      opened.result = outcome_of(errno);
      return opened;
    }
    auto file = std::make_unique<PosixFile>(fd);
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return opened;
    opened.result = Call::kDone;
    opened.file = std::move(file);
    return opened;
  }

  // rename() swaps the name over at once: the target is never missing, no backup needed.
  Call replace(const std::string& from, const std::string& target,
               const std::string& /*backup*/) override {
    return move(from, target);
  }
  Call move(const std::string& from, const std::string& to) override {
    return rename(from.c_str(), to.c_str()) == 0 ? Call::kDone : outcome_of(errno);
  }
  bool exists(const std::string& path) override {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0;
  }
  void remove(const std::string& path) override { unlink(path.c_str()); }

  // Makes a rename durable, so a power cut cannot bring the old file back. A folder we may
  // not read, or a file system that cannot sync folders, is left as it is: the new list is
  // in place either way.
  bool sync_folder_of(const std::string& path) override {
    FileDescriptor folder(open(private_folders::folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0) return true;
    return fsync(folder.get()) == 0 || errno == EINVAL;
  }
};

}  // namespace

std::unique_ptr<FileCalls> system_file_calls() { return std::make_unique<PosixFileCalls>(); }

}  // namespace list_save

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
  list_save::PosixFileCalls calls;
  return list_save::save_list(calls, path, bytes);
}

}  // namespace brimlow
