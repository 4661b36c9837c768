// The computer's name on Windows: the name the system gives every program in COMPUTERNAME
// (its short, upper-case form), here in UTF-8 as its owner typed it.

#include <windows.h>

#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "platform/computer_name.h"

namespace brimlow {
namespace {

std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

TEST(Win32ComputerNameTest, IsTheSystemsNameInItsOwnCase) {
  char short_name[MAX_COMPUTERNAME_LENGTH + 1] = {};
  const DWORD length = GetEnvironmentVariableA("COMPUTERNAME", short_name, sizeof short_name);
  if (length == 0 || length >= sizeof short_name) GTEST_SKIP() << "no COMPUTERNAME";
  const std::string name = computer_name();
  ASSERT_FALSE(name.empty());
  // The short name is the long one cut to 15 characters, upper case.
  EXPECT_EQ(upper(name).substr(0, length), std::string(short_name, length));
}

}  // namespace
}  // namespace brimlow
