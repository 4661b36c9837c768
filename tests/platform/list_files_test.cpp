// The list file store under an unprivileged user: a folder that takes no new file still
// gets its writable list rewritten, a file the user cannot write stays as it was, and a save
// that cannot finish (full disk, file-size limit, a name too long for the temporary file)
// leaves the old list byte for byte. Root writes anywhere, so each case runs in a child that
// drops to `nobody` first.

#include "platform/list_files.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>

#include "tests/support/case_name.h"
#include "tests/support/unprivileged_user.h"

namespace brimlow {
namespace {

namespace fs = std::filesystem;

using testing_support::unprivileged_user;
using Unprivileged = testing_support::UnprivilegedUser;

// Child exit codes.
constexpr int kSaved = 0;
constexpr int kRefused = 1;
constexpr int kStillPrivileged = 2;   // the drop failed: the case would prove nothing
constexpr int kFolderWritable = 3;    // the "read-only" folder takes new files after all
constexpr int kNoLimit = 4;           // the file-size limit could not be set

// Runs `body` in a child that has dropped to `user`; the child's exit code, -1 when it
// did not exit normally.
int run_as_user(const Unprivileged& user, const std::function<int()>& body) {
  const pid_t child = fork();
  if (child == 0) {
    if (!testing_support::become(user)) _exit(kStillPrivileged);
    _exit(body());
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

std::string read_whole_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

int entries_in(const fs::path& folder) {
  return static_cast<int>(
      std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

struct StoreCase {
  const char* name;
  bool folder_writable;
  bool file_exists;
  bool file_writable;
  bool saved;  // what save_list_file answers; the file then holds the new or the old bytes
  bool grows = false;  // the new list is longer than the old one
  // A sticky folder open to all (as /tmp is) whose list belongs to root but is writable
  // for all: the user may add files there but not rename over root's.
  bool shared_sticky_folder = false;
};

class ListFileStoreAsUser : public ::testing::TestWithParam<StoreCase> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(user_.drop || geteuid() != 0) << "no user `nobody` to drop to";
    // Under /tmp, which every user can reach (the build tree may sit under /root).
    folder_ = fs::path("/tmp") /
              ("brimlow-store-" + std::to_string(getpid()) + "-" + GetParam().name);
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    file_ = folder_ / "list.txt";
  }
  void TearDown() override {
    std::error_code ignored;
    fs::permissions(folder_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(folder_, ignored);
  }

  // Gives the folder and the file to the unprivileged user with the case's modes.
  void prepare(const StoreCase& c) {
    if (c.shared_sticky_folder) {
      std::ofstream(file_, std::ios::binary) << kOld;
      ASSERT_EQ(chmod(file_.c_str(), 0666), 0);
      ASSERT_EQ(chmod(folder_.c_str(), 01777), 0);
      return;
    }
    if (c.file_exists) {
      std::ofstream(file_, std::ios::binary) << kOld;
      ASSERT_EQ(chown(file_.c_str(), user_.uid, user_.gid), 0);
      ASSERT_EQ(chmod(file_.c_str(), c.file_writable ? 0644 : 0444), 0);
    }
    ASSERT_EQ(chown(folder_.c_str(), user_.uid, user_.gid), 0);
    ASSERT_EQ(chmod(folder_.c_str(), c.folder_writable ? 0755 : 0555), 0);
  }

  // Saves `bytes` in a child running as the unprivileged user; its exit code.
  int save_as_user(const Bytes& bytes, bool folder_writable) {
    return run_as_user(user_, [&] {
      if (!folder_writable && access(folder_.c_str(), W_OK) == 0) return kFolderWritable;
      return save_list_file(file_.string(), bytes) ? kSaved : kRefused;
    });
  }

  std::string read_file() const { return read_whole_file(file_); }
  int entries() const { return entries_in(folder_); }

  static constexpr const char* kOld = "http://a-much-longer-earlier-list/,http://b/";
  Unprivileged user_ = unprivileged_user();
  fs::path folder_;
  fs::path file_;
};

TEST_P(ListFileStoreAsUser, SavesWhereTheFileCanBeWrittenAndOnlyThere) {
  const StoreCase& c = GetParam();
  if (c.shared_sticky_folder && !user_.drop) {
    GTEST_SKIP() << "needs root, to give the list to a user other than the saving one";
  }
  prepare(c);
  // Shorter than the old list (cut to size), or longer (the file grows in place).
  const std::string fresh = c.grows ? std::string(kOld) + ",http://grown.example/,\xC4\xE3"
                                    : "http://x/,\xC4\xE3";
  const int result = save_as_user(Bytes(fresh.begin(), fresh.end()), c.folder_writable);
  ASSERT_NE(result, kStillPrivileged) << "could not drop to an unprivileged user";
  ASSERT_NE(result, kFolderWritable) << "the read-only folder is writable for the user";
  EXPECT_EQ(result, c.saved ? kSaved : kRefused);
  if (c.file_exists) {
    EXPECT_EQ(read_file(), c.saved ? fresh : std::string(kOld));
  } else {
    EXPECT_EQ(fs::exists(file_), c.saved);
    if (c.saved) {
      EXPECT_EQ(read_file(), fresh);
    }
  }
  // No temporary file left beside the list.
  EXPECT_EQ(entries(), c.file_exists || c.saved ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ListFileStoreAsUser,
    ::testing::Values(
        // name, folder writable, file exists, file writable, saved
        StoreCase{"WritableFolderAndFile", true, true, true, true},
        StoreCase{"NewFileInWritableFolder", true, false, false, true},
        StoreCase{"ReadOnlyFolderWritableFile", false, true, true, true},
        StoreCase{"ReadOnlyFileInWritableFolder", true, true, false, false},
        StoreCase{"ReadOnlyFileInReadOnlyFolder", false, true, false, false},
        StoreCase{"NewFileInReadOnlyFolder", false, false, false, false},
        StoreCase{"ReadOnlyFolderWritableFileGrows", false, true, true, true, true},
        StoreCase{"SharedStickyFolderOthersWritableFile", true, true, true, true, false, true}),
    testing_support::CaseName());

// A small file system of its own, mounted for one case and unmounted with its owner. The
// mount lives in a mount namespace of this process where that can be had, so a test that
// dies half way leaves nothing mounted behind.
class ScratchFilesystem {
 public:
  ScratchFilesystem(const fs::path& at, const std::string& options) : at_(at) {
    if (geteuid() != 0) {
      why_not_ = "mounting needs root";
      return;
    }
    if (unshare(CLONE_NEWNS) == 0) mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr);
    if (mount("brimlow-test", at.c_str(), "tmpfs", 0, options.c_str()) != 0) {
      why_not_ = std::string("tmpfs mount failed: ") + std::strerror(errno);
      return;
    }
    mounted_ = true;
  }
  ~ScratchFilesystem() {
    if (mounted_) umount2(at_.c_str(), MNT_DETACH);
  }
  ScratchFilesystem(const ScratchFilesystem&) = delete;
  ScratchFilesystem& operator=(const ScratchFilesystem&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& why_not() const { return why_not_; }

 private:
  fs::path at_;
  bool mounted_ = false;
  std::string why_not_;
};

// What stops the save half way.
enum class Obstacle {
  kNoSpace,          // the disk is full, yet a new (empty) file can still be made
  kNoSpaceNoInodes,  // the disk is full and takes no new file either
  kFileSizeLimit,    // the process may not write a file as long as the new list
  kLongName,         // the list's name leaves no room for the temporary file's suffix
};

struct UnfinishedCase {
  const char* name;
  Obstacle obstacle;
  bool folder_writable;  // true: the save goes through a temporary file; false: in place
};

class ListFileSaveThatCannotFinish : public ::testing::TestWithParam<UnfinishedCase> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(user_.drop || geteuid() != 0) << "no user `nobody` to drop to";
    base_ = fs::path("/tmp") /
            ("brimlow-unfinished-" + std::to_string(getpid()) + "-" + GetParam().name);
    fs::remove_all(base_);
    fs::create_directories(base_);
    folder_ = base_ / "list";
    file_ = folder_ / (GetParam().obstacle == Obstacle::kLongName ? std::string(250, 'n')
                                                                  : std::string("list.txt"));
  }
  void TearDown() override {
    filesystem_.reset();
    std::error_code ignored;
    fs::permissions(folder_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(base_, ignored);
  }

  // Addresses joined by commas, cut to `size` bytes.
  static std::string list_of(const std::string& host, std::size_t size) {
    std::string list;
    for (int n = 0; list.size() < size; ++n) {
      list += "http://" + host + "-" + std::to_string(n) + ".example/,";
    }
    list.resize(size);
    return list;
  }

  void mount_small_filesystem() {
    // 16 pages and 16 inodes: the list, its folder and the filler fit with room to spare.
    filesystem_ = std::make_unique<ScratchFilesystem>(base_, "size=64k,nr_inodes=16,mode=0755");
    if (!filesystem_->mounted()) GTEST_SKIP() << filesystem_->why_not();
  }

  // Uses up the disk's space and, when asked, its inodes: the filler lives beside the
  // list's folder, so only the save's own files could appear in it.
  void fill_disk(bool inodes_too) {
    const fs::path filler = base_ / "filler";
    fs::create_directories(filler);
    {
      const int fd = open((filler / "space").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
      ASSERT_GE(fd, 0);
      const std::string page(4096, 'f');
      while (write(fd, page.data(), page.size()) > 0) {
      }
      close(fd);
    }
    for (int n = 0; inodes_too; ++n) {
      const fs::path empty = filler / std::to_string(n);
      const int fd = open(empty.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
      if (fd < 0) break;
      close(fd);
    }
    struct statvfs usage {};
    ASSERT_EQ(statvfs(folder_.c_str(), &usage), 0);
    ASSERT_EQ(usage.f_bavail, 0u) << "the disk still has room";
    if (inodes_too) {
      ASSERT_EQ(usage.f_favail, 0u) << "the disk still takes new files";
    }
  }

  // Saves in a child as the unprivileged user, under the case's file-size limit.
  int save_as_user(const std::string& fresh, const UnfinishedCase& c) {
    return run_as_user(user_, [&] {
      if (!c.folder_writable && access(folder_.c_str(), W_OK) == 0) return kFolderWritable;
      if (c.obstacle == Obstacle::kFileSizeLimit) {
        // Past the old list, short of the new one. Ignored, SIGXFSZ turns into EFBIG.
        const rlimit limit{kOldSize + 500, kOldSize + 500};
        if (signal(SIGXFSZ, SIG_IGN) == SIG_ERR || setrlimit(RLIMIT_FSIZE, &limit) != 0) {
          return kNoLimit;
        }
      }
      return save_list_file(file_.string(), Bytes(fresh.begin(), fresh.end())) ? kSaved
                                                                               : kRefused;
    });
  }

  // The old list fits in one page of the small disk; the new one needs a second, which the
  // full disk refuses, so a rewrite from the start would get one page in and stop there.
  static constexpr std::size_t kOldSize = 4000;
  static constexpr std::size_t kNewSize = 5000;
  Unprivileged user_ = unprivileged_user();
  std::unique_ptr<ScratchFilesystem> filesystem_;
  fs::path base_;
  fs::path folder_;
  fs::path file_;
};

TEST_P(ListFileSaveThatCannotFinish, LeavesTheOldListByteForByte) {
  const UnfinishedCase& c = GetParam();
  const bool full_disk =
      c.obstacle == Obstacle::kNoSpace || c.obstacle == Obstacle::kNoSpaceNoInodes;
  if (full_disk) {
    mount_small_filesystem();
    if (IsSkipped()) return;
  }
  const std::string old_list = list_of("old", kOldSize);
  const std::string fresh = list_of("new", kNewSize);
  fs::create_directories(folder_);
  std::ofstream(file_, std::ios::binary) << old_list;
  ASSERT_EQ(read_whole_file(file_), old_list) << "the old list could not be written";
  ASSERT_EQ(chown(file_.c_str(), user_.uid, user_.gid), 0);
  ASSERT_EQ(chmod(file_.c_str(), 0644), 0);
  ASSERT_EQ(chown(folder_.c_str(), user_.uid, user_.gid), 0);
  ASSERT_EQ(chmod(folder_.c_str(), c.folder_writable ? 0755 : 0555), 0);
  if (full_disk) {
    fill_disk(c.obstacle == Obstacle::kNoSpaceNoInodes);
    if (HasFatalFailure()) return;
  }

  const int result = save_as_user(fresh, c);
  ASSERT_NE(result, kStillPrivileged) << "could not drop to an unprivileged user";
  ASSERT_NE(result, kFolderWritable) << "the read-only folder is writable for the user";
  ASSERT_NE(result, kNoLimit) << "could not set the file-size limit";
  EXPECT_EQ(result, kRefused);
  const std::string now = read_whole_file(file_);
  EXPECT_TRUE(now == old_list) << "the old list was changed: it now holds " << now.size()
                               << " bytes, from \"" << now.substr(0, 30) << "\" to \""
                               << now.substr(now.size() - std::min<std::size_t>(now.size(), 30))
                               << "\"";
  EXPECT_EQ(entries_in(folder_), 1) << "a temporary file was left beside the list";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ListFileSaveThatCannotFinish,
    ::testing::Values(
        // name, obstacle, folder writable
        UnfinishedCase{"FullDiskTemporaryWriteFails", Obstacle::kNoSpace, true},
        UnfinishedCase{"FullDiskNoTemporaryFile", Obstacle::kNoSpaceNoInodes, true},
        UnfinishedCase{"FileSizeLimitTemporaryWriteFails", Obstacle::kFileSizeLimit, true},
        UnfinishedCase{"NameTooLongForTheTemporaryFile", Obstacle::kLongName, true},
        UnfinishedCase{"FullDiskInPlace", Obstacle::kNoSpace, false},
        UnfinishedCase{"FileSizeLimitInPlace", Obstacle::kFileSizeLimit, false}),
    testing_support::CaseName());

}  // namespace
}  // namespace brimlow
