// The robots over the real HTTPS stack against local stand-ins of the three services
// (tests/support/robot_stand_in.py, a throwaway authority): the JSON body and signature
// each service checks, and every kind of answer, from "0" through a non-zero code with
// HTTP 200, reset and silence. A message not taken is logged with its code and taken on
// the next try once the stand-in's scripted refusal is over.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>

#include "notify/robots.h"
#include "tests/mail/throwaway_ca.h"
#include "tests/notify/robot_stand_in_peer.h"
#include "tests/notify/robot_test_clock.h"
#include "tests/support/fake_runtime.h"

namespace brimlow {
namespace {

using testing_support::RobotStandInPeer;
using testing_support::ThrowawayCa;

const char* const kText = "站点故障：http://a.test/ 712 无响应";

struct DeliveryCase {
  const char* name;
  const char* service;
  RobotKind kind;
  std::vector<std::string> stand_in_arguments;
  const char* path;           // the webhook's path and query on the stand-in
  const char* secret;         // the robot's
  const char* keyword;        // the robot's
  const char* first_refusal;  // in the log after the first try; empty: taken at once
  bool taken_on_retry;        // the second try (after the pause) is taken
};

class RobotDeliveryTest : public ::testing::TestWithParam<DeliveryCase> {};

TEST_P(RobotDeliveryTest, AnswersAreReadFromTheBody) {
  const DeliveryCase& c = GetParam();
  RobotStandInPeer peer(c.service, c.stand_in_arguments);
  ASSERT_GT(peer.port(), 0) << "the stand-in did not start";
  testing_support::TempDir dir;
  const std::string log_path = dir.file("brimlow.log");
  testing_support::RobotTestClock clock;
  Robots robots(robot_post_over_https(ThrowawayCa::for_this_process().ca_file()),
                AlertLog(log_path), clock.reader());
  // Long enough for a silent service: the post's own time-outs end it.
  constexpr std::chrono::seconds kSettle{30};
  robots.set_targets({{c.kind, peer.url(c.path), c.secret}}, c.keyword);
  const auto log_text = [&] {
    std::ifstream in(log_path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  };

  robots.say(kText);
  ASSERT_TRUE(robots.wait_settled(kSettle));
  const bool taken_at_once = *c.first_refusal == '\0';
  EXPECT_EQ(robots.idle(), taken_at_once) << log_text();
  if (!taken_at_once) {
    EXPECT_NE(log_text().find(c.first_refusal), std::string::npos) << log_text();
    clock.advance(std::chrono::seconds(5));
    robots.deliver_due();
    ASSERT_TRUE(robots.wait_settled(kSettle));
    EXPECT_EQ(robots.idle(), c.taken_on_retry) << log_text();
  }

  const std::vector<nlohmann::json> received = peer.received();
  ASSERT_EQ(received.size(), taken_at_once ? 1u : 2u);
  for (const nlohmann::json& message : received) {
    ASSERT_TRUE(message.is_object());
    const std::string content =
        message["content"].is_string() ? message["content"].get<std::string>() : "";
    EXPECT_NE(content.find(kText), std::string::npos) << message.dump();
    if (*c.keyword) {
      EXPECT_NE(content.find(c.keyword), std::string::npos);
    }
    // The stand-in computes the signature itself from the documented formula.
    if (*c.secret && c.kind != RobotKind::kWeCom) {
      EXPECT_EQ(message["sign_ok"], taken_at_once) << message.dump();
    }
  }
  if (c.taken_on_retry || taken_at_once) {
    EXPECT_NE(log_text().find("robot took the message"), std::string::npos) << log_text();
  }
}

const std::vector<std::string> kDingSecret = {"--secret", "SECding"};
const std::vector<std::string> kFeishuSecret = {"--secret", "feishu-secret"};

INSTANTIATE_TEST_SUITE_P(
    Services, RobotDeliveryTest,
    ::testing::Values(
        DeliveryCase{"WeComTaken", "wecom", RobotKind::kWeCom, {"--wecom-key", "K1"},
                     "/cgi-bin/webhook/send?key=K1", "", "", "", true},
        DeliveryCase{"WeComWrongKey", "wecom", RobotKind::kWeCom, {"--wecom-key", "K1"},
                     "/cgi-bin/webhook/send?key=K2", "", "",
                     "code 93000: Webhook 地址无效", false},
        DeliveryCase{"DingTalkSignedTaken", "dingtalk", RobotKind::kDingTalk, kDingSecret,
                     "/robot/send?access_token=t", "SECding", "", "", true},
        DeliveryCase{"DingTalkWrongSecret", "dingtalk", RobotKind::kDingTalk, kDingSecret,
                     "/robot/send?access_token=t", "SECother", "", "code 310000", false},
        DeliveryCase{"FeishuSignedTaken", "feishu", RobotKind::kFeishu, kFeishuSecret,
                     "/open-apis/bot/v2/hook/x", "feishu-secret", "", "", true},
        DeliveryCase{"FeishuWrongSecret", "feishu", RobotKind::kFeishu, kFeishuSecret,
                     "/open-apis/bot/v2/hook/x", "other", "", "code 19021", false},
        DeliveryCase{"FeishuKeywordMissing", "feishu", RobotKind::kFeishu, {"--keyword", "告警"},
                     "/open-apis/bot/v2/hook/x", "", "", "code 19024", false},
        DeliveryCase{"FeishuKeywordGiven", "feishu", RobotKind::kFeishu, {"--keyword", "告警"},
                     "/open-apis/bot/v2/hook/x", "", "告警", "", true},
        DeliveryCase{"DingTalkOverTheLimit", "dingtalk", RobotKind::kDingTalk,
                     {"--script", "limit"}, "/robot/send?access_token=t", "", "",
                     "code 130101: 发送太频繁", true},
        DeliveryCase{"Status200WithNonZeroCode", "wecom", RobotKind::kWeCom,
                     {"--script", "code:40058"}, "/cgi-bin/webhook/send?key=K", "", "",
                     "code 40058", true},
        DeliveryCase{"Http500", "dingtalk", RobotKind::kDingTalk, {"--script", "http:500"},
                     "/robot/send?access_token=t", "", "", "HTTP 500", true},
        DeliveryCase{"Reset", "dingtalk", RobotKind::kDingTalk, {"--script", "reset"},
                     "/robot/send?access_token=t", "", "", "no answer: 71", true},
        DeliveryCase{"Silence", "feishu", RobotKind::kFeishu, {"--script", "silent"},
                     "/open-apis/bot/v2/hook/x", "", "", "no answer: 712", true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace brimlow
