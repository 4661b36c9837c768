// brimlow-mail-setup --test-robots' check against local stand-ins: one line per robot,
// "sent" or the code with its meaning in both languages, and the exit status.

#include "tools/robot_check.h"

#include <gtest/gtest.h>

#include <sstream>

#include "tests/mail/throwaway_ca.h"
#include "tests/notify/robot_stand_in_peer.h"

namespace brimlow {
namespace {

using testing_support::RobotStandInPeer;
using testing_support::ThrowawayCa;

// check_robots takes the time from its caller; these tests pass the real clock, so anything
// computed from it is current.
std::int64_t now_ms() { return Robots::unix_ms_now(); }

RobotPost trusting_post() {
  return robot_post_over_https(ThrowawayCa::for_this_process().ca_file());
}

TEST(RobotCheckTest, EveryRobotTookItsMessage) {
  RobotStandInPeer wecom("wecom", {"--wecom-key", "K", "--keyword", "监控"});
  RobotStandInPeer feishu("feishu", {"--secret", "fs", "--keyword", "监控"});
  ASSERT_GT(wecom.port(), 0);
  ASSERT_GT(feishu.port(), 0);
  NotifySettings settings;
  settings.robots = {{RobotKind::kWeCom, wecom.url("/cgi-bin/webhook/send?key=K"), ""},
                     {RobotKind::kFeishu, feishu.url("/open-apis/bot/v2/hook/x"), "fs"}};
  settings.robot_keyword = "监控";
  std::ostringstream out;
  // The output has one line per robot, in the order of settings.robots.
  EXPECT_EQ(check_robots(settings, trusting_post(), now_ms(), out), kRobotsTookIt);
  EXPECT_EQ(out.str(), "WeCom: sent\nFeishu: sent\n");
  ASSERT_EQ(feishu.received().size(), 1u);
  EXPECT_EQ(feishu.received()[0]["sign_ok"], true);
}

TEST(RobotCheckTest, ARefusalNamesItsCodeInBothLanguages) {
  RobotStandInPeer wecom("wecom", {});
  RobotStandInPeer dingtalk("dingtalk", {"--secret", "SECright"});
  ASSERT_GT(wecom.port(), 0);
  ASSERT_GT(dingtalk.port(), 0);
  NotifySettings settings;
  settings.robots = {
      {RobotKind::kWeCom, wecom.url("/cgi-bin/webhook/send?key=K"), ""},
      {RobotKind::kDingTalk, dingtalk.url("/robot/send?access_token=t"), "SECwrong"}};
  std::ostringstream out;
  EXPECT_EQ(check_robots(settings, trusting_post(), now_ms(), out), kRobotRefused);
  const std::string text = out.str();
  EXPECT_EQ(text.find("WeCom: sent\n"), 0u) << text;
  EXPECT_NE(
      text.find("DingTalk: code 310000: 安全设置未通过：关键词、签名或 IP 白名单 / refused by "
                "the robot's security settings: keyword, signature or IP allow-list"),
      std::string::npos)
      << text;
}

TEST(RobotCheckTest, AnUnreachableRobotIsNamed) {
  NotifySettings settings;
  // A port nothing listens on (the stand-in is gone once this scope ends).
  std::string url;
  {
    RobotStandInPeer gone("feishu", {});
    ASSERT_GT(gone.port(), 0);
    url = gone.url("/open-apis/bot/v2/hook/x");
  }
  settings.robots = {{RobotKind::kFeishu, url, ""}};
  std::ostringstream out;
  EXPECT_EQ(check_robots(settings, trusting_post(), now_ms(), out), kRobotRefused);
  EXPECT_EQ(out.str().find("Feishu: no answer: 711"), 0u) << out.str();
}

TEST(RobotCheckTest, NoRobotConfiguredSaysSo) {
  std::ostringstream out;
  int posts = 0;
  // Counts posts to show that check_robots sends nothing when no robot is configured.
  const RobotPost counting = [&](const RobotRequest&, const std::stop_token&) {
    ++posts;
    return RobotReply{};
  };
  EXPECT_EQ(check_robots(NotifySettings{}, counting, now_ms(), out), kNoRobot);
  EXPECT_NE(out.str().find("No robot configured"), std::string::npos);
  EXPECT_EQ(posts, 0);
}

}  // namespace
}  // namespace brimlow
