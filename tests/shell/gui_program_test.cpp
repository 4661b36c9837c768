// The built program itself, on the test's display: driven with xdotool like a user (the
// real file dialog included), closed with Esc, and judged by its exit code and the file.

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/shell/gui_process.h"

namespace brimlow::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The program as a child process in its own working folder; killed if a test leaves it.
class Program {
 public:
  explicit Program(const fs::path& working_folder) {
    pid_ = fork();
    if (pid_ == 0) {
      if (chdir(working_folder.c_str()) != 0) _exit(126);
      // No mail account file of the person running the tests (a broken one would show a
      // box at switch-on), and the alerts' lines go to a log of the test's own.
      setenv("XDG_CONFIG_HOME", (working_folder / "config").c_str(), 1);
      setenv("XDG_STATE_HOME", (working_folder / "state").c_str(), 1);
      execl(BRIMLOW_PROGRAM, BRIMLOW_PROGRAM, static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~Program() {
    if (pid_ > 0 && !exit_code_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  bool started() const { return pid_ > 0; }

  // The program's visible top-level windows, main window first.
  std::vector<std::string> windows() const {
    return visible_windows_of(pid_);
  }

  bool wait_for_windows(size_t count, std::chrono::milliseconds limit = 30s) const {
    return wait_for_window_count(pid_, count, limit);
  }

  // The exit code once the process ended, or nothing after `limit`.
  std::optional<int> wait_exit(std::chrono::milliseconds limit = 10s) {
    if (!exit_code_) exit_code_ = wait_for_exit(pid_, limit);
    return exit_code_;
  }

 private:
  pid_t pid_ = -1;
  std::optional<int> exit_code_;
};

class GuiProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(getenv("DISPLAY"), nullptr) << "run under xvfb-run";
    folder_ = fs::temp_directory_path() /
              ("brimlow-program-" + std::to_string(getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_ / "run");
    program_.emplace(folder_ / "run");
    ASSERT_TRUE(program_->started());
    ASSERT_TRUE(program_->wait_for_windows(1)) << "the main window did not appear; " << state();
    window_ = program_->windows().front();
    xdo("windowfocus --sync " + window_);
    std::this_thread::sleep_for(300ms);
  }
  void TearDown() override {
    program_.reset();
    fs::remove_all(folder_);
  }

  void xdo(const std::string& arguments) {
    run_command("xdotool " + arguments + " 2>/dev/null");
    std::this_thread::sleep_for(150ms);
  }
  // A click at client pixels of the main window.
  void click(int x, int y) {
    xdo("mousemove --window " + window_ + " " + std::to_string(x) + " " + std::to_string(y) +
        " click 1");
  }
  void type(const std::string& text) { xdo("type --delay 30 '" + text + "'"); }

  // Focuses the box that opened over the main window (the message box, the file dialog).
  void focus_box() {
    for (const std::string& id : program_->windows()) {
      if (id != window_) xdo("windowfocus --sync " + id);
    }
    std::this_thread::sleep_for(500ms);
  }

  // Confirms `path` in the open file dialog.
  void choose_in_file_dialog(const fs::path& path) {
    focus_box();
    type(path.string());  // a typed "/" opens the dialog's location field
    xdo("key Return");
  }

  // Types the interval and switches monitoring on; the first period ends five seconds later.
  void switch_on_at_five_seconds() {
    click(160, 24);  // 编辑框_频率
    type("5");
    click(160, 323);  // 按钮_监控
  }

  // Whether the program still runs, for a window that did not come.
  std::string state() {
    const std::optional<int> code = program_->wait_exit(0ms);
    return code ? "the program ended with " + std::to_string(*code) : "the program still runs";
  }

  static std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  fs::path folder_;
  std::optional<Program> program_;
  std::string window_;
};

TEST_F(GuiProgram, EscWritesTheListChosenInTheFileDialogAndExitsWithZero) {
  const fs::path list = folder_ / "list.txt";
  std::ofstream(list, std::ios::binary) << "http://a/,http://b/";

  click(285, 24);  // 导入
  ASSERT_TRUE(program_->wait_for_windows(2)) << "the file dialog did not open";
  choose_in_file_dialog(list);
  ASSERT_TRUE(program_->wait_for_windows(1)) << "the file dialog did not close";

  click(60, 24);  // 编辑框_网址: "http://" appears, typing goes on after it
  type("c.example/");
  click(230, 24);  // 添加
  xdo("windowfocus --sync " + window_);
  xdo("key Escape");

  EXPECT_EQ(program_->wait_exit(), std::optional<int>(0));
  EXPECT_EQ(read(list), "http://a/,http://b/,http://c.example/");
}

TEST_F(GuiProgram, EscWithoutAChosenFileWritesNothingAnywhere) {
  click(60, 24);
  type("x.example/");
  click(230, 24);
  xdo("windowfocus --sync " + window_);
  xdo("key Escape");

  EXPECT_EQ(program_->wait_exit(), std::optional<int>(0));
  // Not even "*.txt" in the folder the program was started in.
  EXPECT_TRUE(fs::is_empty(folder_ / "run"));
}

// With no display to open, the program says so on standard error and ends with 1, rather
// than ending without a word (a display that drops the connection looks the same).
TEST(ProgramWithoutDisplay, SaysWhyOnStandardErrorAndEndsWithOne) {
  const std::string output = run_command("cd '" + fs::temp_directory_path().string() +
                                         "' && DISPLAY=:9876 WAYLAND_DISPLAY= " BRIMLOW_PROGRAM
                                         " 2>&1; echo \"exit $?\"");
  EXPECT_NE(output.find("brimlow: the window system could not be started"), std::string::npos)
      << output;
  EXPECT_NE(output.find("exit 1\n"), std::string::npos) << output;
}

// Nothing answers on port 9, so every check fails at once and the run goes on pass after
// pass, letting the window's events run between its checks.
constexpr const char* kDeadSite = "http://127.0.0.1:9/";

// A box open when the first period ends: once answered, nothing of it stays on screen and
// Esc writes the list and ends the program (the run the period started must not sit inside
// the box's loop, where it held the box, the input and the close).
TEST_F(GuiProgram, MessageBoxOpenAcrossThePeriodEndLeavesTheWindowWorking) {
  const fs::path list = folder_ / "list.txt";
  std::ofstream(list, std::ios::binary) << kDeadSite;
  click(285, 24);  // 导入
  ASSERT_TRUE(program_->wait_for_windows(2)) << "the file dialog did not open";
  choose_in_file_dialog(list);
  ASSERT_TRUE(program_->wait_for_windows(1)) << "the file dialog did not close";

  switch_on_at_five_seconds();
  click(160, 24);  // 编辑框_频率 again: "3" and leaving it shows "频率不能低于5！"
  xdo("key ctrl+a");
  type("3");
  click(120, 276);  // 编辑框_POST
  ASSERT_TRUE(program_->wait_for_windows(2)) << "the message box did not open";
  std::this_thread::sleep_for(7s);  // the first period ends meanwhile

  focus_box();
  xdo("key Return");  // OK
  EXPECT_TRUE(program_->wait_for_windows(1, 5s)) << "the box stayed on screen";
  xdo("windowfocus --sync " + window_);
  xdo("key Escape");
  EXPECT_EQ(program_->wait_exit(), std::optional<int>(0));
  EXPECT_EQ(read(list), kDeadSite);
}

TEST_F(GuiProgram, FileDialogOpenAcrossThePeriodEndLeavesTheWindowWorking) {
  const fs::path list = folder_ / "list.txt";
  std::ofstream(list, std::ios::binary) << "http://127.0.0.1:9/b";
  click(60, 24);  // 编辑框_网址: "http://" appears
  type("127.0.0.1:9/");
  click(230, 24);  // 添加
  switch_on_at_five_seconds();

  click(285, 24);  // 导入
  ASSERT_TRUE(program_->wait_for_windows(2)) << "the file dialog did not open";
  std::this_thread::sleep_for(7s);  // the first period ends meanwhile
  choose_in_file_dialog(list);
  EXPECT_TRUE(program_->wait_for_windows(1, 5s)) << "the file dialog stayed on screen";
  xdo("windowfocus --sync " + window_);
  xdo("key Escape");
  EXPECT_EQ(program_->wait_exit(), std::optional<int>(0));
  EXPECT_EQ(read(list), std::string(kDeadSite) + ",http://127.0.0.1:9/b");
}

}  // namespace
}  // namespace brimlow::testing
