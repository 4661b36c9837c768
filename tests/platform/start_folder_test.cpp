// The folder the program starts in: its own folder while the user may write it, else the
// user's home. The decision is checked as a table; the real questions (may this user write
// here, where is home) in a child that drops to `nobody`, since root may write anywhere.

#include "platform/start_folder.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "tests/support/case_name.h"
#include "tests/support/unprivileged_user.h"

namespace brimlow {
namespace {

namespace fs = std::filesystem;

struct DecisionCase {
  const char* name;
  std::string program_folder;
  bool writable;
  std::string documents_folder;
  std::string start;
};

class StartFolderDecision : public ::testing::TestWithParam<DecisionCase> {};

TEST_P(StartFolderDecision, OwnFolderWhileWritableElseTheDocumentsFolder) {
  const DecisionCase& c = GetParam();
  EXPECT_EQ(choose_start_folder(c.program_folder, c.writable, c.documents_folder), c.start);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StartFolderDecision,
    ::testing::Values(
        DecisionCase{"copy in a folder of its own", "/opt/brimlow", true, "/home/ann", "/opt/brimlow"},
        DecisionCase{"installed copy", "/usr/bin", false, "/home/ann", "/home/ann"},
        DecisionCase{"installed copy without a home", "/usr/bin", false, "", "/usr/bin"},
        DecisionCase{"program folder unknown", "", false, "/home/ann", "/home/ann"}),
    testing_support::CaseName());

// --- The system's answers, as an unprivileged user ---------------------------------------

using testing_support::unprivileged_user;
using User = testing_support::UnprivilegedUser;

// Where the folder lies and who may write it.
enum class Folder { kOwnWritable, kOwnReadOnly, kSystemBin };

struct SystemCase {
  const char* name;
  Folder program_folder;
  bool home_set;       // $HOME set to a folder of the test's; else the password entry's home
  bool starts_in_own;  // the start folder is the program's folder, not the home
};

class StartFolderAsUser : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(user_.drop || geteuid() != 0) << "no user `nobody` to drop to";
    // Under /tmp, which every user can reach (the build tree may sit under /root).
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char& c : name) c = c == '/' ? '_' : c;
    root_ = fs::path("/tmp") / ("brimlow-start-" + std::to_string(getpid()) + "-" + name);
    fs::remove_all(root_);
    fs::create_directories(root_ / "program");
    fs::create_directories(root_ / "home");
    ASSERT_EQ(chmod(root_.c_str(), 0755), 0);
    ASSERT_EQ(chown((root_ / "home").c_str(), user_.uid, user_.gid), 0);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::permissions(root_ / "program", fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(root_, ignored);
  }

  // Runs `ask` in a child as the unprivileged user and hands back what it wrote, or nothing
  // when the child could not drop its privileges or failed otherwise.
  std::optional<std::string> as_user(const std::function<std::string()>& ask) {
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) return std::nullopt;
    const pid_t child = fork();
    if (child == 0) {
      close(pipe_ends[0]);
      if (!testing_support::become(user_)) {
        _exit(2);
      }
      const std::string answer = ask();
      const bool written = write(pipe_ends[1], answer.data(), answer.size()) ==
                           static_cast<ssize_t>(answer.size());
      _exit(written ? 0 : 1);
    }
    close(pipe_ends[1]);
    std::string answer;
    char buffer[512];
    for (ssize_t n; (n = read(pipe_ends[0], buffer, sizeof buffer)) > 0;) answer.append(buffer, n);
    close(pipe_ends[0]);
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
      return std::nullopt;
    }
    return answer;
  }

  User user_ = unprivileged_user();
  fs::path root_;
};

class StartFolderAsUserCase : public StartFolderAsUser,
                              public ::testing::WithParamInterface<SystemCase> {};

TEST_P(StartFolderAsUserCase, StartsInTheProgramsFolderOnlyWhereTheUserMayWriteIt) {
  const SystemCase& c = GetParam();
  std::string program_folder = (root_ / "program").string();
  switch (c.program_folder) {
    case Folder::kOwnWritable:
      ASSERT_EQ(chown(program_folder.c_str(), user_.uid, user_.gid), 0);
      break;
    case Folder::kOwnReadOnly:
      ASSERT_EQ(chown(program_folder.c_str(), user_.uid, user_.gid), 0);
      ASSERT_EQ(chmod(program_folder.c_str(), 0555), 0);
      break;
    case Folder::kSystemBin:
      program_folder = "/usr/bin";
      break;
  }
  const std::string home = (root_ / "home").string();
  const std::string entry_home = getpwuid(user_.uid) ? getpwuid(user_.uid)->pw_dir : "";
  const std::string expected = c.starts_in_own ? program_folder : c.home_set ? home : entry_home;

  const auto answer = as_user([&] {
    if (c.home_set) {
      setenv("HOME", home.c_str(), 1);
    } else {
      unsetenv("HOME");
    }
    // The writability answer must be the user's own, whatever the start folder says.
    const bool writable = user_may_write_folder(program_folder);
    if (writable != (access(program_folder.c_str(), W_OK) == 0)) return std::string("?");
    return start_folder_for(program_folder);
  });
  ASSERT_TRUE(answer.has_value()) << "the child as `nobody` failed";
  EXPECT_EQ(*answer, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StartFolderAsUserCase,
    ::testing::Values(
        SystemCase{"own_writable_folder", Folder::kOwnWritable, true, true},
        SystemCase{"own_read_only_folder", Folder::kOwnReadOnly, true, false},
        SystemCase{"installed_in_usr_bin", Folder::kSystemBin, true, false},
        SystemCase{"installed_without_HOME", Folder::kSystemBin, false, false}),
    testing_support::CaseName());

TEST_F(StartFolderAsUser, ChangingTheCurrentFolderTakesTheStartFolder) {
  const std::string home = (root_ / "home").string();
  const auto answer = as_user([&] {
    if (!change_current_folder(home) || change_current_folder((root_ / "missing").string()) ||
        change_current_folder("")) {
      return std::string("?");
    }
    return fs::current_path().string();
  });
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(*answer, home);
}

}  // namespace
}  // namespace brimlow
