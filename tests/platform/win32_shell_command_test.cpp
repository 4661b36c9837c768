// The password command on Windows: its first line through cmd.exe, its failures (never
// with its output), a hanging command given up at the time-out or at once at a stop
// request, the wait that sleeps when a child of the command holds its output, and
// the handles it may inherit.

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <stop_token>
#include <string>
#include <thread>

#include "platform/shell_command.h"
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
        // cmd's echo ends its lines with CR LF.
        CommandCase{"one line", "echo pass word", true, "pass word"},
        CommandCase{"first of several", "echo one& echo two", true, "one"},
        CommandCase{"quoted command", "echo \"quoted\"", true, "\"quoted\""},
        CommandCase{"failing status", "echo secret& exit /b 3", false, "status 3"},
        CommandCase{"no output", "rem", false, "empty"},
        CommandCase{"unknown program", "no-such-program-brimlow 2>NUL", false, "status"}),
    testing_support::CaseName());

// A second cmd of its own that holds the output open and never ends.
const char* const kHanging = "cmd /d /c \"for /l %i in (0,0,1) do @rem\"";

TEST(Win32ShellCommandTimeoutTest, AHangingCommandEndsAtTheTimeOut) {
  std::stop_source never_asked;
  const auto start = std::chrono::steady_clock::now();
  const ShellCommandLine result =
      first_line_of_shell_command(kHanging, 1000, never_asked.get_token());
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_FALSE(result.ok);
  EXPECT_NE(result.failure.find("did not finish"), std::string::npos) << result.failure;
  EXPECT_GE(took, std::chrono::milliseconds(1000));
  EXPECT_LT(took, std::chrono::seconds(10));
}

// The program closes while the command hangs: the call ends soon after the stop request,
// with the time-out's failure, and the job ends the command (never waited for).
TEST(Win32ShellCommandTimeoutTest, AStopRequestEndsTheWaitPromptlyAsTheTimeOutWould) {
  testing_support::StopSoon stop;
  const ShellCommandLine result = first_line_of_shell_command(kHanging, 10000, stop.token());
  EXPECT_FALSE(result.ok);
  EXPECT_NE(result.failure.find("did not finish"), std::string::npos) << result.failure;
  EXPECT_LT(stop.elapsed(), testing_support::kStoppedWithin);
}

// A command that waits about `seconds` without using the processor.
std::string pause_of(int seconds) {
  return "ping -n " + std::to_string(seconds + 1) + " 127.0.0.1 >NUL";
}

// This process's processor time so far, user and kernel.
std::chrono::milliseconds processor_time() {
  FILETIME created{}, ended{}, kernel{}, user{};
  EXPECT_TRUE(GetProcessTimes(GetCurrentProcess(), &created, &ended, &kernel, &user));
  const auto ticks = [](const FILETIME& t) {
    return (static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
  };
  return std::chrono::milliseconds((ticks(kernel) + ticks(user)) / 10000);
}

// cmd.exe ends at once, but the child it started keeps the output open: the wait until the
// time-out sleeps on the pipe instead of asking it over and over.
TEST(Win32ShellCommandTimeoutTest, AChildHoldingTheOutputIsWaitedForWithoutSpinning) {
  const std::string command = "start \"\" /b cmd /d /c \"" + pause_of(30) + "\"";
  std::stop_source never_asked;  // the waits go in slices, as in the program
  const auto processor_before = processor_time();
  const auto start = std::chrono::steady_clock::now();
  const ShellCommandLine result =
      first_line_of_shell_command(command, 3000, never_asked.get_token());
  const auto took = std::chrono::steady_clock::now() - start;
  const auto busy = processor_time() - processor_before;
  EXPECT_FALSE(result.ok);
  EXPECT_NE(result.failure.find("did not finish"), std::string::npos) << result.failure;
  EXPECT_LT(took, std::chrono::seconds(15));
  // Measured under Wine: about 20 ms sleeping on the pipe, about 940 ms asking it in a loop.
  EXPECT_LT(busy, std::chrono::milliseconds(300)) << "processor time " << busy.count() << " ms";
}

// A handle this program made inheritable (here the write end of a pipe of its own) stays
// out of the command: once this program has closed its copy, the pipe is broken while the
// command still runs.
TEST(Win32ShellCommandInheritanceTest, OnlyItsOwnEndsReachTheCommand) {
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  ASSERT_TRUE(CreatePipe(&read_end, &write_end, &inheritable, 0));
  SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
  // Beside the call: once the command has started, this program's copy is closed and the
  // pipe looked at every few tens of milliseconds until the call returns.
  std::atomic<bool> returned{false};
  int looks = 0;
  int broken_while_running = 0;
  std::thread watcher([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    CloseHandle(write_end);
    while (!returned) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      ++looks;
      DWORD available = 0;
      if (!PeekNamedPipe(read_end, nullptr, 0, nullptr, &available, nullptr) &&
          GetLastError() == ERROR_BROKEN_PIPE) {
        ++broken_while_running;
      }
    }
  });
  const ShellCommandLine result = first_line_of_shell_command(pause_of(3) + " & echo done", 20000);
  returned = true;
  watcher.join();
  CloseHandle(read_end);
  EXPECT_TRUE(result.ok) << result.failure;
  EXPECT_EQ(result.line, "done");
  // Every look but the last ran while the command ran.
  EXPECT_GE(looks, 20);
  EXPECT_GE(broken_while_running, looks - 2) << looks << " looks";
}

}  // namespace
}  // namespace brimlow
