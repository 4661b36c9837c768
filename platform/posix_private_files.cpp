/*
 * The POSIX side of private files: reading one through an open descriptor, saving one through a
 * temporary file, and the folder and path rules. read_file opens the path and hands an OpenedFile
 * to read_opened_private_file or read_opened_file; write_private_file hands a Save to
 * save_private_file. Save writes a mkostemp file beside the target, syncs and closes it, then
 * renames it over the target and syncs the folder. Owner checks compare the file's owner with
 * geteuid().
 */
#include <errno.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/posix_files.h"
#include "platform/private_file_steps.h"
#include "platform/private_files.h"
#include "platform/private_folders.h"

namespace brimlow {
namespace {

using private_folders::folder_of;
using private_folders::make_missing_folders;

// Owns one file descriptor.
class Descriptor {
 public:
  // A value of -1 holds nothing; only a non-negative descriptor is ever closed.
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  // Hands the descriptor to the caller, so the destructor closes nothing; finish_temporary uses
  // this to see close's result itself.
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes the descriptor held before, so a second create_temporary leaks none; a failed mkostemp
  // leaves -1 here.
  void reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

std::string system_error(const std::string& what) { return what + ": " + std::strerror(errno); }

// "name (uid N)", or the number alone for a user the system cannot name.
std::string user_named(uid_t uid) {
  passwd entry{};
  passwd* found = nullptr;
  char buffer[1024];
  const std::string number = "uid " + std::to_string(uid);
  // A failed lookup and a uid with no entry alike give the number alone, such as "uid 1000".
  if (::getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) != 0 || found == nullptr) {
    return number;
  }
  return std::string(found->pw_name) + " (" + number + ")";
}

class OpenedFile : public OpenedPrivateFile {
 public:
  OpenedFile(int fd, const std::string& path) : fd_(fd), path_(path) {}
  // Fills status_, which is_regular, open_to_others, quick_fix and owned_by_caller read; before
  // this call status_ is all zero.
  bool read_stamp(FileStamp& stamp) override {
    if (::fstat(fd_.get(), &status_) != 0) return false;
    stamp = posix::file_stamp_of(status_);
    return true;
  }
  bool is_regular() override { return S_ISREG(status_.st_mode); }
  std::string open_to_others() override {
    // The owner may always change the mode and the content, so it must be the user who
    // runs the program.
    if (status_.st_uid != ::geteuid()) {
      return "it belongs to " + user_named(status_.st_uid) + ", not to " +
             user_named(::geteuid()) + " who runs the program";
    }
    // The low six bits are group and others: mode 0644 leaves 044, so it is reported; 0600 leaves
    // 0.
    if ((status_.st_mode & 077) == 0) return std::string();
    char mode[8];
    // Keeps the setuid, setgid and sticky bits with the permissions and drops the file type:
    // 0100644 prints as "0644".
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(status_.st_mode & 07777));
    return std::string("its mode ") + mode + " lets group or others read or write it";
  }
  std::string quick_fix() override {
    // chmod cannot give the file to another owner.
    return status_.st_uid == ::geteuid() ? "chmod 600 " + path_ : std::string();
  }
  bool owned_by_caller() override { return status_.st_uid == ::geteuid(); }
  long read(char* buffer, std::size_t size) override {
    for (;;) {
      const ssize_t n = ::read(fd_.get(), buffer, size);
      // Gives -1 on an error, 0 at the end of the file, else the bytes read; an interrupted read
      // starts again.
      if (n >= 0 || errno != EINTR) return static_cast<long>(n);
    }
  }
  std::string failure(const std::string& what) override { return system_error(what); }

 private:
  Descriptor fd_;
  std::string path_;
  struct stat status_ {};
};

class Save : public PrivateFileSave {
 public:
  // mkostemp rewrites the X's in temporary_ itself, so afterwards it names the created file for
  // replace_target and remove_temporary.
  explicit Save(const std::string& path)
      : path_(path), folder_(folder_of(path)), temporary_(path + ".XXXXXX") {}
  std::string make_folders() override {
    return make_missing_folders(folder_) ? std::string()
                                          : system_error("cannot create the folder " + folder_);
  }
  std::string create_temporary() override {
    // mkstemp creates the file 0600 whatever the umask.
    fd_.reset(::mkostemp(temporary_.data(), O_CLOEXEC));
    return fd_.get() >= 0 ? std::string() : system_error("cannot create a file in " + folder_);
  }
  long write(const char* data, std::size_t size) override {
    for (;;) {
      const ssize_t n = ::write(fd_.get(), data, size);
      if (n >= 0 || errno != EINTR) return static_cast<long>(n);
    }
  }
  std::string finish_temporary() override {
    // fsync is skipped when fchmod fails; the message is built now, before close can change errno.
    const bool synced = ::fchmod(fd_.get(), 0600) == 0 && ::fsync(fd_.get()) == 0;
    const std::string sync_failure = synced ? std::string() : system_error("cannot write it");
    // Released first, so the destructor does not close it again; a close failure is reported only
    // when no earlier step failed.
    if (::close(fd_.release()) != 0 && synced) return system_error("cannot write it");
    return sync_failure;
  }
  std::string replace_target() override {
    // The temporary file lies in the target's folder, so rename swaps the name over in one step.
    if (::rename(temporary_.c_str(), path_.c_str()) != 0) {
      return system_error("cannot rename it to " + path_);
    }
    // The rename itself must survive a crash too.
    Descriptor folder(::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // A folder that cannot be opened or synced is not a failure: the rename has already happened.
    if (folder.get() >= 0) ::fsync(folder.get());
    return std::string();
  }
  void remove_temporary() override { ::unlink(temporary_.c_str()); }
  std::string failure(const std::string& what) override { return system_error(what); }

 private:
  std::string path_;
  std::string folder_;
  std::string temporary_;
  Descriptor fd_;
};

}  // namespace

namespace private_folders::system {

bool is_separator(char c) { return c == '/'; }

// 1 for an absolute path such as "/a/b", 0 for "a/b" or an empty path.
std::size_t root_length(const std::string& path) {
  return !path.empty() && path[0] == '/' ? 1 : 0;
}

Presence presence_of(const std::string& folder) {
  struct stat status {};
  // Any stat failure, a refused one too, reads as missing.
  if (::stat(folder.c_str(), &status) != 0) return Presence::kMissing;
  return S_ISDIR(status.st_mode) ? Presence::kFolder : Presence::kOther;
}

bool make_private_folder(const std::string& folder) {
  // EEXIST counts as success whatever the existing entry is or its mode; presence_of tells a
  // folder from anything else.
  return ::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
}

}  // namespace private_folders::system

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
  // "/x/" and "f" give "/x/f", as does "/x"; an empty folder gives the name alone.
  return folder.back() == '/' ? folder + name : folder + '/' + name;
}

namespace private_file_system {

PrivateFileRead read_file(const std::string& path, std::size_t max_bytes, bool private_only) {
  // O_NONBLOCK: a named pipe put in the file's place must not hang the reader.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    PrivateFileRead result;
    if (errno == ENOENT) return result;
    // Both taken from errno before stat runs, since stat may overwrite errno.
    const bool denied = errno == EACCES;
    const std::string failure = system_error("cannot open it");
    struct stat status {};
    if (::stat(path.c_str(), &status) == 0) {
      result.stamp = posix::file_stamp_of(status);
      // The owner took the reading right from himself (mode 0200, say).
      if (denied && S_ISREG(status.st_mode) && status.st_uid == ::geteuid()) {
        result.quick_fix = "chmod 600 " + path;
      }
    }
    result.status = PrivateFileRead::Status::kFailed;
    result.failure = failure;
    return result;
  }
  // OpenedFile now owns the descriptor and closes it when the read returns.
  OpenedFile file(fd, path);
  return private_only ? read_opened_private_file(file, max_bytes)
                      : read_opened_file(file, max_bytes);
}

}  // namespace private_file_system

std::string make_file_private(const std::string& path) {
  struct stat status {};
  // stat and chmod both follow a symbolic link, so the checks and the mode apply to the file it
  // points at.
  if (::stat(path.c_str(), &status) != 0) return system_error("cannot find it");
  if (!S_ISREG(status.st_mode)) return "it is not a regular file";
  // chmod would leave it another user's, who may open it up again.
  if (status.st_uid != ::geteuid()) {
    return "it belongs to " + user_named(status.st_uid) + ", not to " + user_named(::geteuid()) +
           ": put a copy of your own in its place";
  }
  if (::chmod(path.c_str(), 0600) != 0) return system_error("cannot change its mode");
  return std::string();
}

std::string write_private_file(const std::string& path, const std::string& content) {
  Save save(path);
  return save_private_file(save, content);
}

}  // namespace brimlow
