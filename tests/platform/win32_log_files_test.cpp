// Where the log lives on Windows: Brimlow in the user's local (not roaming) application
// data folder, beside nothing the configuration folder holds.

#include <gtest/gtest.h>

#include <string>

#include "platform/log_files.h"
#include "platform/private_files.h"

namespace brimlow {
namespace {

TEST(Win32LogFilesTest, StateFolderIsBrimlowInTheLocalApplicationDataFolder) {
  const std::string folder = user_state_folder();
  ASSERT_GT(folder.size(), 10u);
  EXPECT_EQ(folder.substr(1, 2), ":\\") << folder;  // an absolute path on a drive
  EXPECT_EQ(folder.substr(folder.size() - 8), "\\Brimlow") << folder;
  // %LOCALAPPDATA%, not the roaming %APPDATA% of the account file.
  EXPECT_NE(folder, user_config_folder());
}

}  // namespace
}  // namespace brimlow
