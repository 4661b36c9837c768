// The notices over a real settings file, as the program reads it: a save that empties the
// file for a moment, while a robot's message waits, keeps the robot and its queue; the log
// says so once, and the message goes out once the robot answers.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "monitor/monitor_loop.h"
#include "monitor/notices.h"
#include "notify/robots.h"
#include "notify/settings_cache.h"
#include "tests/mail/account_folders.h"

namespace brimlow {
namespace {

constexpr std::int64_t kUtcAtZero = 1'800'000'000;
const char* const kDown = "http://down.test/";

std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

class NoticesSettingsTest : public testing_support::AccountFolders {
 protected:
  void SetUp() override {
    AccountFolders::SetUp();
    log_path_ = (root_ / "brimlow.log").string();
    settings_.emplace(places(), [this] { return steady(); });
    robots_.emplace(
        [this](const RobotRequest& request, const std::stop_token&) {
          posts_.push_back(request.body);
          if (!robot_answers_) return RobotReply{"timed out", 0, ""};
          return RobotReply{"200 OK", 200, R"({"errcode":0,"errmsg":"ok"})"};
        },
        AlertLog(log_path_), [this] { return steady(); },
        [this] { return (kUtcAtZero + now_) * 1000; });
    notices_.emplace([this] { return settings_->current(); }, NoticeMail{}, *robots_,
                     AlertLog(log_path_), NoticeFrame{"desk", [](std::int64_t) { return "t"; }},
                     [this] { return kUtcAtZero + now_; });
  }

  RobotClock::time_point steady() const { return RobotClock::time_point(std::chrono::seconds(now_)); }

  // One pass over one address that fails, a second later than the last.
  void pass() {
    ++now_;
    notices_->check_counted({1, kDown, "500 Internal Server Error", {}, false});
    notices_->between_checks();
    notices_->pass_counted();
    ASSERT_TRUE(robots_->wait_settled(std::chrono::seconds(10)));
  }

  std::string log_text() const {
    std::ifstream in(log_path_, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  }

  std::int64_t now_ = 0;
  bool robot_answers_ = false;
  std::vector<std::string> posts_;
  std::string log_path_;
  std::optional<NotifySettingsCache> settings_;
  std::optional<Robots> robots_;
  std::optional<Notices> notices_;
};

TEST_F(NoticesSettingsTest, ASaveThatEmptiesTheFileForAMomentKeepsTheQueuedMessage) {
  write(user_settings(), "wecom_webhook = https://robot.test/send?key=k\n");
  pass();
  ASSERT_EQ(posts_.size(), 1u);  // the "down" message, not taken: it waits for a retry
  ASSERT_FALSE(robots_->idle());

  write(user_settings(), "");  // the editor has emptied the file and not written it yet
  for (int i = 0; i < 4; ++i) pass();
  EXPECT_FALSE(robots_->idle());
  write(user_settings(), "wecom_webhook = https://robot.test/send?key=k\nnotify_recovery = yes\n");
  pass();

  robot_answers_ = true;
  now_ += 60;
  pass();
  EXPECT_TRUE(robots_->idle());
  ASSERT_GE(posts_.size(), 2u);
  EXPECT_NE(posts_.back().find(kDown), std::string::npos);
  const std::string log = log_text();
  EXPECT_EQ(count_of(log, "not delivered: its settings were taken out"), 0u) << log;
  EXPECT_EQ(count_of(log, "is empty; the robots keep the settings read before (1 robot)"), 1u)
      << log;
  EXPECT_EQ(count_of(log, "WeCom robot took the message"), 1u) << log;
}

}  // namespace
}  // namespace brimlow
