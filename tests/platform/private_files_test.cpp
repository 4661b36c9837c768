// The account file's store: written private to the owner whatever the umask, into folders
// made private, replaced whole; read only while nobody else may read or change it.

#include "platform/private_files.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/unprivileged_user.h"

namespace brimlow {
namespace {

namespace fs = std::filesystem;

class PrivateFilesTest : public ::testing::Test {
 protected:
  // mkdtemp replaces the trailing XXXXXX in the buffer itself, hence pattern.data(). Each test
  // gets a fresh folder, made 0700 and owned by the running user, and TearDown removes it with
  // everything in it.
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "brimlow-private-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
  }
  void TearDown() override { fs::remove_all(root_); }

  static mode_t mode_of(const fs::path& path) {
    struct stat status {};
    stat(path.c_str(), &status);
    return status.st_mode & 07777;
  }

  fs::path root_;
};

TEST_F(PrivateFilesTest, WritesOwnerOnlyFilesIntoOwnerOnlyFoldersWhateverTheUmask) {
  // The old umask is put back before the ASSERT so a failed write cannot leave the rest of the run
  // at umask 0.
  const mode_t old_umask = umask(0);  // the loosest the user could have
  const fs::path file = root_ / "config" / "brimlow" / "mail.conf";
  const std::string failure = write_private_file(file.string(), "host = a\n");
  umask(old_umask);
  ASSERT_EQ(failure, "");
  EXPECT_EQ(mode_of(file), 0600u);
  EXPECT_EQ(mode_of(root_ / "config"), 0700u);
  EXPECT_EQ(mode_of(root_ / "config" / "brimlow"), 0700u);

  const PrivateFileRead read = read_private_file(file.string(), 1024);
  EXPECT_EQ(read.status, PrivateFileRead::Status::kRead);
  EXPECT_EQ(read.content, "host = a\n");
}

TEST_F(PrivateFilesTest, ReplacesTheWholeFileAndLeavesNoTemporaryBehind) {
  const fs::path file = root_ / "mail.conf";
  // The file starts longer than the new content and open to group and others. The checks then show
  // it is replaced whole and tightened to 0600, and a single entry in the folder means no
  // temporary file is left beside it.
  std::ofstream(file) << "an old and much longer content that must not survive in part\n";
  chmod(file.c_str(), 0644);
  ASSERT_EQ(write_private_file(file.string(), "new\n"), "");
  EXPECT_EQ(read_private_file(file.string(), 1024).content, "new\n");
  EXPECT_EQ(mode_of(file), 0600u);
  int entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(root_)) ++entries;
  EXPECT_EQ(entries, 1);
}

TEST_F(PrivateFilesTest, ReadsOnlyAFileNobodyElseMayReadOrChange) {
  const fs::path file = root_ / "mail.conf";
  EXPECT_EQ(read_private_file(file.string(), 1024).status, PrivateFileRead::Status::kMissing);
  std::ofstream(file) << "secret\n";
  // Each mode gives group or others at least one read or write bit. Any one of them is enough to
  // refuse the read, and no part of the content comes back.
  for (const mode_t mode : {0640, 0604, 0620, 0602, 0660, 0666}) {
    chmod(file.c_str(), mode);
    const PrivateFileRead read = read_private_file(file.string(), 1024);
    EXPECT_EQ(read.status, PrivateFileRead::Status::kOpenToOthers) << std::oct << mode;
    EXPECT_TRUE(read.content.empty());
  }
  // The loop leaves the file at 0666, its last mode, so the failure text must name that mode.
  const PrivateFileRead open = read_private_file(file.string(), 1024);
  EXPECT_NE(open.failure.find("0666"), std::string::npos) << open.failure;
  EXPECT_EQ(open.quick_fix, "chmod 600 " + file.string());
  // 0400 gives nothing to group or others, so owner read-only is accepted.
  chmod(file.c_str(), 0400);
  EXPECT_EQ(read_private_file(file.string(), 1024).status, PrivateFileRead::Status::kRead);
  chmod(file.c_str(), 0600);
  // A 3-byte limit is under the 7-byte "secret\n", so the read fails. The folder itself also
  // fails, since it is not a regular file.
  EXPECT_EQ(read_private_file(file.string(), 3).status, PrivateFileRead::Status::kFailed);
  EXPECT_EQ(read_private_file(root_.string(), 1024).status, PrivateFileRead::Status::kFailed);
}

// A file of another user is refused whatever its mode: its owner may change it at will,
// and chmod cannot mend that. Its owner reads the same file.
TEST_F(PrivateFilesTest, ReadsOnlyAFileOfTheUserRunningTheProgram) {
  const testing_support::UnprivilegedUser other = testing_support::unprivileged_user();
  if (!other.drop) GTEST_SKIP() << "needs root to give a file to another user";
  const fs::path file = root_ / "mail.conf";
  ASSERT_EQ(write_private_file(file.string(), "secret\n"), "");
  ASSERT_EQ(chown(file.c_str(), other.uid, other.gid), 0);
  // mkdtemp made root_ 0700 and owned by root, so it too goes to the other user; otherwise the
  // child below could not reach the file inside it.
  ASSERT_EQ(chown(root_.c_str(), other.uid, other.gid), 0);

  const PrivateFileRead read = read_private_file(file.string(), 1024);
  EXPECT_EQ(read.status, PrivateFileRead::Status::kOpenToOthers);
  EXPECT_TRUE(read.content.empty());
  EXPECT_NE(read.failure.find("belongs to"), std::string::npos) << read.failure;
  EXPECT_NE(read.failure.find("uid " + std::to_string(other.uid)), std::string::npos)
      << read.failure;
  EXPECT_EQ(read.quick_fix, "");

  // The owner, in a child of its own, reads it; and a file of root's is refused to it.
  const fs::path roots = root_ / "roots.conf";
  std::ofstream(roots) << "secret\n";
  chmod(roots.c_str(), 0644);
  // Only the child drops to the other user; the parent stays root for the steps after it and for
  // TearDown. Each failed check in the child exits with its own code, and _exit leaves without
  // running the test framework's clean-up in the child.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (!testing_support::become(other)) _exit(10);
    if (read_private_file(file.string(), 1024).status != PrivateFileRead::Status::kRead) _exit(11);
    if (read_private_file(roots.string(), 1024).status != PrivateFileRead::Status::kOpenToOthers) {
      _exit(12);
    }
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "10: no drop, 11: own file refused, 12: root's read";
}

// The set-up tool's --fix-access and its copy before a file is replaced: the user's own file
// is made private where it lies, byte for byte; another user's is left as it is; a file
// open to others is still copied whole.
TEST_F(PrivateFilesTest, MakesTheUsersOwnFilePrivateWhereItLiesAndCopiesAnOpenOne) {
  const fs::path file = root_ / "brimlow.conf";
  // CRLF and non-ASCII bytes, written in binary, so any change to line endings or bytes shows in
  // the byte-for-byte comparisons below.
  const std::string content = "wecom_webhook = k\r\n# \xE7\x9B\x91\xE6\x8E\xA7\n";
  std::ofstream(file, std::ios::binary) << content;
  chmod(file.c_str(), 0664);
  const PrivateFileRead open = read_private_file(file.string(), 1024);
  EXPECT_EQ(open.status, PrivateFileRead::Status::kOpenToOthers);
  EXPECT_TRUE(open.owned_by_caller);
  // Unlike read_private_file, read_file_as_it_is reads a file open to others, but it still keeps
  // the size limit, as the 3-byte call shows.
  const PrivateFileRead copy = read_file_as_it_is(file.string(), 1024);
  EXPECT_EQ(copy.status, PrivateFileRead::Status::kRead) << copy.failure;
  EXPECT_EQ(copy.content, content);
  EXPECT_EQ(read_file_as_it_is(file.string(), 3).status, PrivateFileRead::Status::kFailed);

  EXPECT_EQ(make_file_private(file.string()), "");
  EXPECT_EQ(mode_of(file), 0600u);
  EXPECT_EQ(read_private_file(file.string(), 1024).content, content);
  EXPECT_NE(make_file_private((root_ / "missing").string()).find("cannot find it"),
            std::string::npos);
  EXPECT_EQ(make_file_private(root_.string()), "it is not a regular file");

  const testing_support::UnprivilegedUser other = testing_support::unprivileged_user();
  if (!other.drop) GTEST_SKIP() << "needs root to give a file to another user";
  // The file goes back to 0644 and to another user. make_file_private refuses it by its owner, and
  // the mode is left untouched.
  chmod(file.c_str(), 0644);
  ASSERT_EQ(chown(file.c_str(), other.uid, other.gid), 0);
  const PrivateFileRead theirs = read_private_file(file.string(), 1024);
  EXPECT_FALSE(theirs.owned_by_caller);
  EXPECT_NE(make_file_private(file.string()).find("belongs to"), std::string::npos);
  EXPECT_EQ(mode_of(file), 0644u);

  // The owner who took the reading right from himself is told the chmod that gives it back.
  ASSERT_EQ(chown(root_.c_str(), other.uid, other.gid), 0);
  // 0200 leaves the owner write-only: the child, as owner, cannot read it. The read fails yet
  // names "chmod 600" as the fix, since the owner may chmod it. make_file_private then restores
  // access and the bytes read back unchanged.
  chmod(file.c_str(), 0200);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (!testing_support::become(other)) _exit(10);
    const PrivateFileRead shut = read_private_file(file.string(), 1024);
    if (shut.status != PrivateFileRead::Status::kFailed) _exit(11);
    if (shut.quick_fix != "chmod 600 " + file.string()) _exit(12);
    if (!make_file_private(file.string()).empty()) _exit(13);
    if (read_private_file(file.string(), 1024).content != content) _exit(14);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0)
      << "10: no drop, 11: read, 12: no chmod named, 13: not made private, 14: bytes changed";
}

TEST(UserConfigFolderTest, FollowsXdgConfigHomeElseHome) {
  const char* xdg = getenv("XDG_CONFIG_HOME");
  const std::string saved_xdg = xdg ? xdg : "";
  const std::string saved_home = getenv("HOME") ? getenv("HOME") : "";
  setenv("XDG_CONFIG_HOME", "/somewhere/config", 1);
  EXPECT_EQ(user_config_folder(), "/somewhere/config/brimlow");
  // A relative XDG_CONFIG_HOME is ignored just like an unset one, falling back to
  // "<HOME>/.config/brimlow".
  setenv("XDG_CONFIG_HOME", "relative/ignored", 1);
  setenv("HOME", "/home/someone", 1);
  EXPECT_EQ(user_config_folder(), "/home/someone/.config/brimlow");
  unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(user_config_folder(), "/home/someone/.config/brimlow");
  if (xdg) setenv("XDG_CONFIG_HOME", saved_xdg.c_str(), 1);
  setenv("HOME", saved_home.c_str(), 1);
}

}  // namespace
}  // namespace brimlow
