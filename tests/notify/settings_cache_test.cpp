// The notices' settings over real files and a clock the test moves: the file is read again
// only when a look (at most once a second) shows it changed, a corrected file works within
// a second, and a read that fails for a moment keeps the robots.

#include "notify/settings_cache.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/mail/account_folders.h"
#include "tests/support/case_name.h"

namespace brimlow {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

const char* const kRobotA = "wecom_webhook = https://q.test/?key=a\n";
const char* const kRobotB = "wecom_webhook = https://q.test/?key=bb\n";

class SettingsCacheTest : public testing_support::AccountFolders {
 protected:
  // The webhooks in force now.
  std::vector<std::string> robots() {
    std::vector<std::string> webhooks;
    for (const RobotTarget& robot : cache_->current().settings.robots) {
      webhooks.push_back(robot.webhook);
    }
    return webhooks;
  }

  void after(std::chrono::steady_clock::duration wait) { now_ += wait; }

  std::chrono::steady_clock::time_point now_{seconds(1000)};
  int reads_ = 0;
  // Made once the folders are there.
  std::optional<NotifySettingsCache> cache_;

  void SetUp() override {
    AccountFolders::SetUp();
    cache_.emplace(places(), [this] { return now_; },
                   [this](const std::vector<std::string>& places) {
                     ++reads_;
                     return read_notify_settings(places);
                   });
  }
};

const std::vector<std::string> kA = {"https://q.test/?key=a"};
const std::vector<std::string> kB = {"https://q.test/?key=bb"};

TEST_F(SettingsCacheTest, AChangedFileIsReadAtTheNextLookAndAnUnchangedOneNotAgain) {
  write(user_settings(), kRobotA);
  EXPECT_EQ(robots(), kA);
  write(user_settings(), kRobotB);
  after(milliseconds(999));
  EXPECT_EQ(robots(), kA) << "looked again within the second";
  after(milliseconds(1));
  EXPECT_EQ(robots(), kB);

  const int reads_then = reads_;
  for (int i = 0; i < 10; ++i) {
    after(seconds(1));
    EXPECT_EQ(robots(), kB);
  }
  // One more read after the change, in case it changed again within its time stamp's tick;
  // none after that.
  EXPECT_LE(reads_ - reads_then, 1);
  for (int i = 0; i < 1000; ++i) robots();  // checks within one second
  EXPECT_LE(reads_ - reads_then, 1);
}

TEST_F(SettingsCacheTest, AChangeTheStampCannotShowRightAfterAReadIsSeenAtTheNextLook) {
  write(user_settings(), kRobotA);
  EXPECT_EQ(robots(), kA);
  // The same size, written in place, its time put back: nothing a look can tell apart.
  const auto modified = std::filesystem::last_write_time(user_settings());
  {
    std::FILE* file = std::fopen(user_settings().c_str(), "r+b");
    ASSERT_NE(file, nullptr);
    std::fputs("wecom_webhook = https://q.test/?key=c\n", file);
    std::fclose(file);
  }
  std::filesystem::last_write_time(user_settings(), modified);
  after(seconds(1));
  EXPECT_EQ(robots(), std::vector<std::string>{"https://q.test/?key=c"});
}

TEST_F(SettingsCacheTest, ThePlaceThatHoldsTheFileIsLookedAtToo) {
  write(user_settings(), kRobotA);
  EXPECT_EQ(robots(), kA);
  write(beside_settings(), kRobotB);  // beside the program comes first
  after(seconds(1));
  EXPECT_EQ(robots(), kB);
  std::filesystem::remove(beside_settings());
  after(seconds(1));
  EXPECT_EQ(robots(), kA);
}

TEST_F(SettingsCacheTest, NoFileAtAllIsNoRobotAndNoProblem) {
  EXPECT_TRUE(robots().empty());
  EXPECT_EQ(cache_->current().problem, "");
  write(user(), kRobotA);  // the earlier name appears
  EXPECT_TRUE(robots().empty());
  after(seconds(1));
  EXPECT_EQ(robots(), kA);
}

TEST_F(SettingsCacheTest, AFileReadWholeThatNamesNoRobotRemovesIt) {
  write(user_settings(), kRobotA);
  EXPECT_EQ(robots(), kA);
  write(user_settings(), "notify_recovery = yes\n");
  after(seconds(1));
  EXPECT_TRUE(robots().empty());
  EXPECT_EQ(cache_->current().problem, "");
  EXPECT_TRUE(cache_->current().settings.notify_recovery);
}

// What the file looks like for a moment while it is saved or replaced.
struct FlickerCase {
  const char* name;
  std::function<void(const std::string& path)> flicker;
  const char* problem;  // part of what the log is told
};

class SettingsFlickerTest : public SettingsCacheTest,
                            public ::testing::WithParamInterface<FlickerCase> {};

TEST_P(SettingsFlickerTest, TheRobotsStayAndTheProblemSaysSo) {
  const FlickerCase& c = GetParam();
  write(user_settings(), std::string(kRobotA) + "robot_keyword = 监控\nnotify_recovery = yes\n");
  EXPECT_EQ(robots(), kA);

  c.flicker(user_settings());
  after(seconds(1));
  EXPECT_EQ(robots(), kA);
  const NotifySettingsRead& read = cache_->current();
  EXPECT_EQ(read.settings.robot_keyword, "监控");
  EXPECT_NE(read.problem.find(c.problem), std::string::npos) << read.problem;
  EXPECT_NE(read.problem.find("the robots keep the settings read before (1 robot)"),
            std::string::npos)
      << read.problem;
  // The same words at every look while it lasts: the notices log it once.
  const std::string problem = read.problem;
  after(seconds(1));
  EXPECT_EQ(cache_->current().problem, problem);

  std::filesystem::remove_all(user_settings());
  write(user_settings(), kRobotB);
  after(seconds(1));
  EXPECT_EQ(robots(), kB);
  EXPECT_EQ(cache_->current().problem, "");
}

void write_text(const std::string& path, const std::string& text) {
  std::filesystem::remove_all(path);
  const std::string failure = write_private_file(path, text);
  ASSERT_TRUE(failure.empty()) << failure;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsFlickerTest,
    ::testing::Values(
        FlickerCase{"emptied by an editor that writes in place",
                    [](const std::string& path) { write_text(path, ""); }, "is empty"},
        FlickerCase{"cut short inside a robot's line",
                    [](const std::string& path) { write_text(path, "notify_recovery = yes\nwec"); },
                    "line 2: expected \"key = value\""},
        FlickerCase{"a robot's line half-written",
                    [](const std::string& path) {
                      write_text(path, "notify_recovery = yes\nwecom_webhook =");
                    },
                    "missing value for 'wecom_webhook'"},
        FlickerCase{"gone while it is replaced",
                    [](const std::string& path) { std::filesystem::remove(path); },
                    "no settings file is found any more"},
        FlickerCase{"not a file that can be read",
                    [](const std::string& path) {
                      std::filesystem::remove(path);
                      std::filesystem::create_directory(path);
                    },
                    "cannot be used"},
        FlickerCase{"larger than any settings file",
                    [](const std::string& path) {
                      write_text(path, std::string(kRobotA) +
                                           std::string(kMaxSettingsFileBytes, '#'));
                    },
                    "cannot be used"}),
    testing_support::CaseName());

}  // namespace
}  // namespace brimlow
