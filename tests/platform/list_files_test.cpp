// The list file store under an unprivileged user: a folder that takes no new file still
// gets its writable list rewritten, and a file the user cannot write stays as it was.
// Root writes anywhere, so each case runs in a child that drops to `nobody` first.

#include "platform/list_files.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/case_name.h"

namespace brimlow {
namespace {

namespace fs = std::filesystem;

// The user the cases run as: `nobody` when the tests run as root, else the caller.
struct Unprivileged {
  uid_t uid = getuid();
  gid_t gid = getgid();
  bool drop = false;
};

Unprivileged unprivileged_user() {
  Unprivileged user;
  if (geteuid() != 0) return user;
  if (const passwd* nobody = getpwnam("nobody")) {
    user.uid = nobody->pw_uid;
    user.gid = nobody->pw_gid;
    user.drop = true;
  }
  return user;
}

// Child exit codes.
constexpr int kSaved = 0;
constexpr int kRefused = 1;
constexpr int kStillPrivileged = 2;   // the drop failed: the case would prove nothing
constexpr int kFolderWritable = 3;    // the "read-only" folder takes new files after all

struct StoreCase {
  const char* name;
  bool folder_writable;
  bool file_exists;
  bool file_writable;
  bool saved;  // what save_list_file answers; the file then holds the new or the old bytes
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
    const pid_t child = fork();
    if (child == 0) {
      if (user_.drop && (setgroups(0, nullptr) != 0 || setgid(user_.gid) != 0 ||
                         setuid(user_.uid) != 0 || setuid(0) == 0)) {
        _exit(kStillPrivileged);
      }
      if (!folder_writable && access(folder_.c_str(), W_OK) == 0) _exit(kFolderWritable);
      _exit(save_list_file(file_.string(), bytes) ? kSaved : kRefused);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
  }

  std::string read_file() const {
    std::ifstream in(file_, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  int entries() const {
    return static_cast<int>(
        std::distance(fs::directory_iterator(folder_), fs::directory_iterator()));
  }

  static constexpr const char* kOld = "http://a-much-longer-earlier-list/,http://b/";
  Unprivileged user_ = unprivileged_user();
  fs::path folder_;
  fs::path file_;
};

TEST_P(ListFileStoreAsUser, SavesWhereTheFileCanBeWrittenAndOnlyThere) {
  const StoreCase& c = GetParam();
  prepare(c);
  const std::string fresh = "http://x/,\xC4\xE3";  // shorter than the old list: cut to size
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
        StoreCase{"NewFileInReadOnlyFolder", false, false, false, false}),
    testing_support::CaseName());

}  // namespace
}  // namespace brimlow
