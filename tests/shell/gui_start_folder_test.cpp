// Where the program itself works: a copy of the built program, run as an unprivileged user
// (root may write anywhere), in a folder of its own that the user owns, or installed in a
// bin folder the user may not write. The copy of its own works in its folder; the installed
// one in the user's home, where its Import dialog opens too.

#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/case_name.h"
#include "tests/shell/gui_process.h"

namespace brimlow::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct User {
  uid_t uid = 0;
  gid_t gid = 0;
};

struct FolderCase {
  const char* name;
  bool installed;  // in a root-owned usr/bin; else in a folder the user owns
};

class GuiStartFolder : public ::testing::TestWithParam<FolderCase> {
 protected:
  void SetUp() override {
    ASSERT_NE(getenv("DISPLAY"), nullptr) << "run under xvfb-run";
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run the program as another user";
    const passwd* nobody = getpwnam("nobody");
    ASSERT_NE(nobody, nullptr) << "no user `nobody`";
    user_ = {nobody->pw_uid, nobody->pw_gid};

    // Under /tmp, which every user can reach (the build tree may sit under /root).
    root_ = fs::path("/tmp") / ("brimlow-start-folder-" + std::to_string(getpid()) + "-" +
                                std::to_string(GetParam().installed));
    fs::remove_all(root_);
    program_folder_ = GetParam().installed ? root_ / "usr" / "bin" : root_ / "portable";
    home_ = root_ / "home";
    started_from_ = root_ / "elsewhere";
    for (const fs::path& folder : {program_folder_, home_, started_from_}) {
      fs::create_directories(folder);
    }
    fs::permissions(root_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
    fs::copy_file(BRIMLOW_PROGRAM, program_folder_ / "brimlow");
    for (const fs::path& folder : {home_, started_from_}) give_to_user(folder);
    if (!GetParam().installed) give_to_user(program_folder_);

    // The display's key, readable by the user (xvfb-run keeps it where only root looks).
    if (const char* key = getenv("XAUTHORITY")) {
      xauthority_ = root_ / "Xauthority";
      fs::copy_file(key, xauthority_);
      give_to_user(xauthority_);
    }
  }

  void TearDown() override {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  void give_to_user(const fs::path& path) {
    ASSERT_EQ(chown(path.c_str(), user_.uid, user_.gid), 0) << path;
  }

  // Starts the copy as the user, from a third folder, with $HOME set to the user's home.
  void start() {
    const std::string program = (program_folder_ / "brimlow").string();
    pid_ = fork();
    if (pid_ == 0) {
      if (setgroups(0, nullptr) != 0 || setgid(user_.gid) != 0 || setuid(user_.uid) != 0 ||
          setuid(0) == 0) {
        _exit(125);
      }
      setenv("HOME", home_.c_str(), 1);
      setenv("GSETTINGS_BACKEND", "memory", 1);
      if (!xauthority_.empty()) setenv("XAUTHORITY", xauthority_.c_str(), 1);
      if (chdir(started_from_.c_str()) != 0) _exit(126);
      execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    ASSERT_GT(pid_, 0);
  }

  std::vector<std::string> windows() const {
    return visible_windows_of(pid_);
  }

  bool wait_for_windows(size_t count, std::chrono::milliseconds limit = 30s) const {
    return wait_for_window_count(pid_, count, limit);
  }

  std::optional<int> wait_exit(std::chrono::milliseconds limit = 10s) {
    const std::optional<int> code = wait_for_exit(pid_, limit);
    if (code) pid_ = -1;
    return code;
  }


  fs::path current_folder() const {
    std::error_code error;
    return fs::read_symlink("/proc/" + std::to_string(pid_) + "/cwd", error);
  }

  void xdo(const std::string& arguments) {
    run_command("xdotool " + arguments + " 2>/dev/null");
    std::this_thread::sleep_for(150ms);
  }
  void click(const std::string& window, int x, int y) {
    xdo("mousemove --window " + window + " " + std::to_string(x) + " " + std::to_string(y) +
        " click 1");
  }

  User user_;
  fs::path root_;
  fs::path program_folder_;
  fs::path home_;
  fs::path started_from_;
  fs::path xauthority_;
  pid_t pid_ = -1;
};

TEST_P(GuiStartFolder, WorksInItsOwnFolderOrWhenInstalledInTheHomeFolder) {
  const fs::path expected = GetParam().installed ? home_ : program_folder_;
  start();
  ASSERT_TRUE(wait_for_windows(1)) << "the main window did not appear";
  EXPECT_EQ(current_folder(), expected);

  // A name typed without a folder in the Import dialog is taken from the folder the dialog
  // opened in: the list there is read, and written back with the added row on Esc.
  std::ofstream(expected / "list.txt", std::ios::binary) << "http://a/,http://b/";
  give_to_user(expected / "list.txt");
  const std::string window = windows().front();
  xdo("windowfocus --sync " + window);
  click(window, 285, 24);  // 导入
  ASSERT_TRUE(wait_for_windows(2)) << "the file dialog did not open";
  for (const std::string& id : windows()) {
    if (id != window) xdo("windowfocus --sync " + id);
  }
  std::this_thread::sleep_for(500ms);
  xdo("key ctrl+l");
  xdo("type --delay 30 list.txt");
  xdo("key Return");
  ASSERT_TRUE(wait_for_windows(1)) << "the file dialog did not close";

  click(window, 60, 24);  // 编辑框_网址: "http://" appears, typing goes on after it
  xdo("type --delay 30 c/");
  click(window, 230, 24);  // 添加
  xdo("windowfocus --sync " + window);
  xdo("key Escape");
  EXPECT_EQ(wait_exit(), std::optional<int>(0));
  EXPECT_EQ(read(expected / "list.txt"), "http://a/,http://b/,http://c/");
  EXPECT_TRUE(fs::is_empty(started_from_));
}

INSTANTIATE_TEST_SUITE_P(Copies, GuiStartFolder,
                         ::testing::Values(FolderCase{"folder of its own", false},
                                           FolderCase{"installed", true}),
                         testing_support::CaseName());

}  // namespace
}  // namespace brimlow::testing
