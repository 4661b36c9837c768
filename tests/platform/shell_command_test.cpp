// The password command: its first line, its failures (never with its output), and a
// command that hangs ended together with what it started, at the time-out or promptly at a
// stop request.

#include "platform/shell_command.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <stop_token>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "tests/platform/shell_command_cases.h"
#include "tests/support/case_name.h"
#include "tests/support/stop_soon.h"

namespace brimlow {
namespace {

using testing_support::CommandCase;
using testing_support::ShellCommandTest;

INSTANTIATE_TEST_SUITE_P(
    Commands, ShellCommandTest,
    ::testing::Values(
        CommandCase{"one line", "echo 'pass word'", true, "pass word"},
        CommandCase{"first of several", "printf 'one\\ntwo\\n'", true, "one"},
        CommandCase{"no line end", "printf last", true, "last"},
        CommandCase{"CR LF", "printf 'crlf\\r\\n'", true, "crlf"},
        CommandCase{"shell syntax", "x=sec; echo \"${x}ret\" | tr a-z A-Z", true, "SECRET"},
        CommandCase{"reads no terminal input", "read -r line; echo \"got:$line\"", true, "got:"},
        CommandCase{"failing status", "echo secret; exit 3", false, "status 3"},
        CommandCase{"no output", "true", false, "empty"},
        CommandCase{"empty first line", "printf '\\nsecret\\n'", false, "empty"},
        CommandCase{"unknown program", "no-such-program-brimlow 2>/dev/null", false, "status 127"},
        CommandCase{"killed", "kill -9 $$", false, "signal 9"},
        CommandCase{"endless output", "yes secret", false, "more than"}),
    testing_support::CaseName());

// How a hanging command is given up: at its time-out, or at a stop request long before it.
struct HangCase {
  const char* name;
  int timeout_ms;
  bool stopped;
  std::chrono::milliseconds at_least;
  std::chrono::milliseconds within;
};

class ShellCommandHangTest : public ::testing::TestWithParam<HangCase> {};

TEST_P(ShellCommandHangTest, AHangingCommandEndsWithWhatItStartedAndIsNotWaitedFor) {
  const HangCase& c = GetParam();
  char folder[] = "/tmp/brimlow-command-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string pid_file = std::string(folder) + "/pid";
  // The shell starts a sleeper of its own that holds the output open and records its id.
  const std::string command = "sleep 30 & echo $! > " + pid_file + "; wait";
  std::stop_source never_asked;
  std::optional<testing_support::StopSoon> stop;
  if (c.stopped) stop.emplace();
  const auto start = std::chrono::steady_clock::now();
  const ShellCommandLine result = first_line_of_shell_command(
      command, c.timeout_ms, stop ? stop->token() : never_asked.get_token());
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_FALSE(result.ok);
  EXPECT_NE(result.failure.find("did not finish"), std::string::npos) << result.failure;
  EXPECT_GE(took, c.at_least);
  EXPECT_LT(took, c.within);
  // The shell itself is reaped: no child of this process is left, not even a zombie.
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);

  pid_t sleeper = 0;
  std::ifstream(pid_file) >> sleeper;
  ASSERT_GT(sleeper, 0);
  // Killed and reaped by its own shell's end, or at least no longer running.
  bool gone = false;
  for (int i = 0; i < 100 && !gone; ++i) {
    std::ifstream stat("/proc/" + std::to_string(sleeper) + "/stat");
    std::string pid, name, state;
    gone = !(stat >> pid >> name >> state) || state == "Z";
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(gone) << "the command's own child still runs";
  std::filesystem::remove_all(folder);
}

INSTANTIATE_TEST_SUITE_P(
    Ends, ShellCommandHangTest,
    ::testing::Values(
        // name, time-out, stopped, took at least, and less than
        HangCase{"time-out", 500, false, std::chrono::milliseconds(500), std::chrono::seconds(5)},
        HangCase{"stop request", 10000, true, testing_support::kStopAfter,
                 testing_support::kStoppedWithin}),
    testing_support::CaseName());

TEST(ShellCommandTimeoutTest, TheCommandDoesNotInheritAnIgnoredBrokenPipe) {
  // The program ignores SIGPIPE for its sockets; a password manager run from it must not
  // inherit that (a producer writing into a closed pipe would go on instead of ending).
  struct sigaction ignore {};
  struct sigaction before {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &before);
  const ShellCommandLine result =
      first_line_of_shell_command("awk '/^SigIgn/ {print $2}' /proc/$$/status", 5000);
  sigaction(SIGPIPE, &before, nullptr);
  ASSERT_TRUE(result.ok) << result.failure;
  const unsigned long long ignored = std::stoull(result.line, nullptr, 16);
  EXPECT_EQ(ignored & (1ULL << (SIGPIPE - 1)), 0u) << "SigIgn " << result.line;
}

}  // namespace
}  // namespace brimlow
