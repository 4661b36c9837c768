// The computer's name is the kernel's host name, as another way of asking it reports it.

#include "platform/computer_name.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace brimlow {
namespace {

TEST(ComputerNameTest, IsTheKernelsHostName) {
  std::ifstream file("/proc/sys/kernel/hostname");
  std::string expected;
  if (!std::getline(file, expected)) GTEST_SKIP() << "no /proc/sys/kernel/hostname";
  EXPECT_EQ(computer_name(), expected);
}

}  // namespace
}  // namespace brimlow
