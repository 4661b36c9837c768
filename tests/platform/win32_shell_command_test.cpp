// The password command on Windows: its first line through cmd.exe, its failures (never
// with its output), and a hanging command given up at the time-out while the caller's
// pump keeps running.

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "platform/shell_command.h"
#include "tests/platform/shell_command_cases.h"
#include "tests/support/case_name.h"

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

TEST(Win32ShellCommandTimeoutTest, AHangingCommandEndsAtTheTimeOutAndThePumpRuns) {
  // A second cmd of its own that holds the output open and never ends.
  const std::string command = "cmd /d /c \"for /l %i in (0,0,1) do @rem\"";
  int pumped = 0;
  const auto start = std::chrono::steady_clock::now();
  const ShellCommandLine result = first_line_of_shell_command(command, 1000, [&] { ++pumped; });
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_FALSE(result.ok);
  EXPECT_NE(result.failure.find("did not finish"), std::string::npos) << result.failure;
  EXPECT_LT(took, std::chrono::seconds(10));
  // The pump ran all along, in short slices (20 ms each, so about 50 times in a second).
  EXPECT_GE(pumped, 10);
}

}  // namespace
}  // namespace brimlow
