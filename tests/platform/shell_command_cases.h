#pragma once
// The password command's table test, shared by both systems' test files: each gives its
// own shell's commands (INSTANTIATE_TEST_SUITE_P with ShellCommandTest).

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "platform/shell_command.h"

namespace brimlow::testing_support {

struct CommandCase {
  const char* name;
  const char* command;
  bool ok;
  const char* line_or_failure;  // the line when ok, else a piece of the failure
};

inline void PrintTo(const CommandCase& c, std::ostream* out) { *out << c.name; }

class ShellCommandTest : public ::testing::TestWithParam<CommandCase> {};

// A generous time-out: cmd.exe under Wine starts slowly.
inline constexpr int kCommandTimeoutMs = 10000;

TEST_P(ShellCommandTest, GivesTheFirstLineOrSaysWhyNot) {
  const CommandCase& c = GetParam();
  const ShellCommandLine result = first_line_of_shell_command(c.command, kCommandTimeoutMs);
  EXPECT_EQ(result.ok, c.ok) << result.failure;
  if (c.ok) {
    EXPECT_EQ(result.line, c.line_or_failure);
  } else {
    EXPECT_TRUE(result.line.empty());
    EXPECT_NE(result.failure.find(c.line_or_failure), std::string::npos) << result.failure;
    EXPECT_EQ(result.failure.find("secret"), std::string::npos) << result.failure;
  }
}

}  // namespace brimlow::testing_support
