// The notices' settings on POSIX: a settings file the group or others may open is not read,
// so no webhook or secret another user could have planted is used; the problem names the
// file and the fix, and the defaults stay.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "notify/notify_settings.h"
#include "notify/settings_cache.h"
#include "tests/mail/account_folders.h"

namespace brimlow {
namespace {

using testing_support::AccountFolders;

TEST_F(AccountFolders, ASettingsFileOthersMayOpenGivesNoRobotAndNamesTheFix) {
  write(user_settings(), "wecom_webhook = https://q.test/?key=1\nnotify_recovery = yes\n");
  ASSERT_EQ(read_notify_settings(places()).settings.robots.size(), 1u);
  ASSERT_EQ(chmod(user_settings().c_str(), 0664), 0);
  const NotifySettingsRead read = read_notify_settings(places());
  EXPECT_TRUE(read.settings.robots.empty());
  EXPECT_FALSE(read.settings.notify_recovery);
  EXPECT_NE(read.problem.find("settings file " + user_settings()), std::string::npos)
      << read.problem;
  EXPECT_NE(read.problem.find("chmod 600 " + user_settings()), std::string::npos) << read.problem;
  // Nor does the earlier file behind it stand in.
  write(user(), "notify_recovery = yes\n");
  EXPECT_FALSE(read_notify_settings(places()).settings.notify_recovery);
}

// Made open to others for a moment (an editor that saves with the wrong mode, then mends
// it): the robots stay, and the mended file is read at the next look.
TEST_F(AccountFolders, ASettingsFileOpenToOthersForAMomentKeepsTheRobots) {
  std::chrono::steady_clock::time_point now{};
  NotifySettingsCache cache(places(), [&now] { return now; });
  write(user_settings(), "wecom_webhook = https://q.test/?key=1\n");
  ASSERT_EQ(cache.current().settings.robots.size(), 1u);
  ASSERT_EQ(chmod(user_settings().c_str(), 0644), 0);
  now += std::chrono::seconds(1);
  EXPECT_EQ(cache.current().settings.robots.size(), 1u);
  EXPECT_NE(cache.current().problem.find("chmod 600 " + user_settings()), std::string::npos)
      << cache.current().problem;
  EXPECT_NE(cache.current().problem.find("the robots keep the settings read before"),
            std::string::npos)
      << cache.current().problem;
  ASSERT_EQ(chmod(user_settings().c_str(), 0600), 0);
  now += std::chrono::seconds(1);
  EXPECT_EQ(cache.current().settings.robots.size(), 1u);
  EXPECT_EQ(cache.current().problem, "");
}

}  // namespace
}  // namespace brimlow
