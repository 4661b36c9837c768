#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/private_files.h"

namespace brimlow {
namespace {

// Owns one file descriptor.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

std::string system_error(const char* what) {
  return std::string(what) + ": " + std::strerror(errno);
}

FileStamp stamp_of(const struct stat& status) {
  FileStamp stamp;
  stamp.device = static_cast<std::uint64_t>(status.st_dev);
  stamp.inode = static_cast<std::uint64_t>(status.st_ino);
  stamp.size = static_cast<std::int64_t>(status.st_size);
  stamp.modified_ns =
      static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
  stamp.mode = static_cast<std::uint32_t>(status.st_mode);
  return stamp;
}

std::string folder_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Creates `folder` and its missing parents, each new one private to the owner.
bool make_folders(const std::string& folder) {
  struct stat status {};
  if (folder.empty() || ::stat(folder.c_str(), &status) == 0) return S_ISDIR(status.st_mode);
  const std::size_t slash = folder.rfind('/');
  if (slash != std::string::npos && slash > 0 && !make_folders(folder.substr(0, slash))) {
    return false;
  }
  return ::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
}

bool write_all(int fd, const std::string& content) {
  std::size_t done = 0;
  while (done < content.size()) {
    const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

std::string user_config_folder() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  // A relative XDG_CONFIG_HOME is not a configuration folder: fall back to the home folder.
  if (xdg != nullptr && xdg[0] == '/') return std::string(xdg) + "/brimlow";
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] == '\0') return std::string();
  return std::string(home) + "/.config/brimlow";
}

std::string path_in_folder(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return folder.back() == '/' ? folder + name : folder + '/' + name;
}

PrivateFileRead read_private_file(const std::string& path, std::size_t max_bytes) {
  PrivateFileRead result;
  // O_NONBLOCK: a named pipe put in the file's place must not hang the reader.
  Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (fd.get() < 0) {
    if (errno == ENOENT) return result;
    struct stat status {};
    if (::stat(path.c_str(), &status) == 0) result.stamp = stamp_of(status);
    result.status = PrivateFileRead::Status::kFailed;
    result.failure = system_error("cannot open it");
    return result;
  }
  struct stat status {};
  if (::fstat(fd.get(), &status) != 0) {
    result.status = PrivateFileRead::Status::kFailed;
    result.failure = system_error("cannot read its status");
    return result;
  }
  result.stamp = stamp_of(status);
  if (!S_ISREG(status.st_mode)) {
    result.status = PrivateFileRead::Status::kFailed;
    result.failure = "it is not a regular file";
    return result;
  }
  if ((status.st_mode & 077) != 0) {
    result.status = PrivateFileRead::Status::kOpenToOthers;
    return result;
  }
  if (static_cast<std::uint64_t>(status.st_size) > max_bytes) {
    result.status = PrivateFileRead::Status::kFailed;
    result.failure = "it is larger than " + std::to_string(max_bytes) + " bytes";
    return result;
  }
  char chunk[4096];
  for (;;) {
    const ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      result.status = PrivateFileRead::Status::kFailed;
      result.failure = system_error("cannot read it");
      result.content.clear();
      return result;
    }
    if (n == 0) break;
    result.content.append(chunk, static_cast<std::size_t>(n));
    if (result.content.size() > max_bytes) {
      result.status = PrivateFileRead::Status::kFailed;
      result.failure = "it is larger than " + std::to_string(max_bytes) + " bytes";
      result.content.clear();
      return result;
    }
  }
  result.status = PrivateFileRead::Status::kRead;
  return result;
}

std::string write_private_file(const std::string& path, const std::string& content) {
  const std::string folder = folder_of(path);
  if (!make_folders(folder)) return system_error(("cannot create the folder " + folder).c_str());
  std::string temporary = path + ".XXXXXX";
  // mkstemp creates the file 0600 whatever the umask.
  Descriptor fd(::mkostemp(temporary.data(), O_CLOEXEC));
  if (fd.get() < 0) return system_error(("cannot create a file in " + folder).c_str());
  const bool written =
      write_all(fd.get(), content) && ::fchmod(fd.get(), 0600) == 0 && ::fsync(fd.get()) == 0;
  const std::string write_failure = written ? std::string() : system_error("cannot write it");
  if (::close(fd.release()) != 0 && written) {
    ::unlink(temporary.c_str());
    return system_error("cannot write it");
  }
  if (!written) {
    ::unlink(temporary.c_str());
    return write_failure;
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    const std::string failure = system_error(("cannot rename it to " + path).c_str());
    ::unlink(temporary.c_str());
    return failure;
  }
  // The rename itself must survive a crash too.
  Descriptor folder_fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder_fd.get() >= 0) ::fsync(folder_fd.get());
  return std::string();
}

}  // namespace brimlow
