// The robots together over a scripted post and a clock the test moves: a message refused
// with HTTP 200 and a non-zero code comes again and the log names the code; each robot keeps
// its own queue, order and keyword; the signatures use the injected wall clock; nothing of
// a webhook or secret reaches the log.

#include "notify/robots.h"

#include <gtest/gtest.h>

#include <deque>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "notify/notice_texts.h"
#include "notify/robot_wire.h"
#include "tests/support/fake_runtime.h"

namespace brimlow {
namespace {

using std::chrono::seconds;
using Json = nlohmann::json;

constexpr std::int64_t kUnixMs = 1700000000123;
const char* const kOk = R"({"errcode":0,"errmsg":"ok"})";

struct ScriptedPost {
  std::vector<RobotRequest> requests;
  std::deque<RobotReply> replies;  // in turn; when empty, {"errcode":0} / {"code":0}

  RobotPost post() {
    return [this](const RobotRequest& request, const PumpEvents& pump) {
      requests.push_back(request);
      if (pump) pump();
      if (replies.empty()) return RobotReply{"200 OK", 200, R"({"errcode":0,"code":0})"};
      RobotReply reply = replies.front();
      replies.pop_front();
      return reply;
    };
  }
};

std::string content_of(const RobotRequest& request) {
  const Json body = Json::parse(request.body);
  return body.contains("text") ? body["text"]["content"].get<std::string>()
                               : body["content"]["text"].get<std::string>();
}

class RobotsTest : public ::testing::Test {
 protected:
  std::string log_text() const {
    std::ifstream in(log_path_, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  }

  testing_support::TempDir dir_;
  std::string log_path_ = dir_.file("brimlow.log");
  RobotClock::time_point now_{};
  ScriptedPost post_;
  Robots robots_{post_.post(), AlertLog(log_path_), [this] { return now_; },
                 [] { return kUnixMs; }};
};

TEST_F(RobotsTest, NonZeroCodeWithStatus200IsSentAgainAndLogged) {
  robots_.set_targets({{RobotKind::kDingTalk, "https://h/robot/send?access_token=tok", ""}}, "");
  post_.replies.push_back(
      {"200 OK", 200, R"({"errcode":310000,"errmsg":"keywords not in content"})"});
  robots_.say("站点故障 http://a/", {});
  ASSERT_EQ(post_.requests.size(), 1u);
  EXPECT_FALSE(robots_.idle());
  EXPECT_NE(log_text().find("DingTalk robot did not take the message: code 310000"),
            std::string::npos)
      << log_text();

  now_ += seconds(4);
  robots_.deliver_due({});
  EXPECT_EQ(post_.requests.size(), 1u) << "sent again before its pause";
  now_ += seconds(1);
  robots_.deliver_due({});
  ASSERT_EQ(post_.requests.size(), 2u);
  EXPECT_EQ(content_of(post_.requests[1]), "站点故障 http://a/");
  EXPECT_TRUE(robots_.idle());
  EXPECT_NE(log_text().find("DingTalk robot took the message"), std::string::npos);
}

TEST_F(RobotsTest, EachRobotGetsEveryMessageInOrderWithTheKeywordAndTheInjectedTime) {
  robots_.set_targets({{RobotKind::kWeCom, "wecom-key", ""},
                       {RobotKind::kDingTalk, "https://d/send?access_token=t", "SECd"},
                       {RobotKind::kFeishu, "https://f/hook/x", "fs"}},
                      "监控");
  robots_.say("first", {});
  robots_.say("second", {});
  ASSERT_EQ(post_.requests.size(), 6u);
  std::vector<std::string> order;
  for (const RobotRequest& request : post_.requests) {
    EXPECT_NE(content_of(request).find("监控"), std::string::npos);
    order.push_back(request.url.substr(0, 9) +
                    content_of(request).substr(content_of(request).size() - 5));
  }
  EXPECT_EQ(order[0].substr(9), "first");
  EXPECT_EQ(order[5].substr(9), "econd");
  EXPECT_NE(post_.requests[1].url.find("timestamp=1700000000123&sign="), std::string::npos);
  EXPECT_EQ(Json::parse(post_.requests[2].body)["timestamp"], "1700000000");
}

TEST_F(RobotsTest, AnUnreachableRobotDoesNotHoldTheOthers) {
  robots_.set_targets({{RobotKind::kWeCom, "https://w/send?key=k", ""},
                       {RobotKind::kFeishu, "https://f/hook/x", ""}},
                      "");
  post_.replies.push_back({"711 send failed", 0, ""});  // WeCom: not reached
  robots_.say("one", {});
  robots_.say("two", {});  // WeCom waits for its pause; Feishu takes it at once
  ASSERT_EQ(post_.requests.size(), 3u);
  EXPECT_EQ(post_.requests[2].url, "https://f/hook/x");
  EXPECT_NE(log_text().find("WeCom robot did not take the message: no answer: 711"),
            std::string::npos);
  now_ += seconds(5);
  robots_.deliver_due({});
  ASSERT_EQ(post_.requests.size(), 5u);
  EXPECT_EQ(content_of(post_.requests[3]), "one");
  EXPECT_EQ(content_of(post_.requests[4]), "two");
  EXPECT_TRUE(robots_.idle());
}

TEST_F(RobotsTest, GivesUpAfterTenMinutesAndSaysSo) {
  robots_.set_targets({{RobotKind::kWeCom, "k", ""}}, "");
  for (int i = 0; i < 20; ++i) post_.replies.push_back({"712 no response", 0, ""});
  robots_.say("lost", {});
  for (int s = 0; s <= 600; ++s, now_ += seconds(1)) robots_.deliver_due({});
  EXPECT_TRUE(robots_.idle());
  EXPECT_EQ(post_.requests.size(), 9u);
  EXPECT_NE(log_text().find("WeCom robot gave up after 10 minutes of failures, 1 message not"),
            std::string::npos)
      << log_text();
}

TEST_F(RobotsTest, UnchangedRobotKeepsItsQueueAcrossSettingsReads) {
  const RobotTarget wecom{RobotKind::kWeCom, "k", ""};
  robots_.set_targets({wecom}, "");
  post_.replies.push_back({"712 no response", 0, ""});
  robots_.say("waiting", {});
  robots_.set_targets({wecom, {RobotKind::kFeishu, "https://f/x", ""}}, "");
  EXPECT_FALSE(robots_.idle());
  robots_.set_targets({{RobotKind::kWeCom, "another-key", ""}}, "");
  EXPECT_TRUE(robots_.idle()) << "a robot that was changed starts with an empty queue";
  EXPECT_NE(log_text().find("WeCom robot: 1 message not delivered: its settings were taken "
                            "out or changed"),
            std::string::npos)
      << log_text();
}

// The program ends without waiting on a pause; what was waiting is counted in the log, a
// summary held back by the limit as the messages it carries, and a robot with nothing
// waiting says nothing.
TEST_F(RobotsTest, MessagesWaitingAtTheEndAreCountedInTheLog) {
  robots_.set_targets({{RobotKind::kDingTalk, "https://d/send?access_token=t", ""},
                       {RobotKind::kFeishu, "https://f/hook/x", ""}},
                      "");
  post_.replies.push_back({"712 no response", 0, ""});  // DingTalk: not answered
  robots_.say("one", {});
  robots_.say("two", {});
  robots_.say("three", {});
  robots_.log_waiting_at_exit();
  const std::string log = log_text();
  EXPECT_NE(log.find("DingTalk robot: 3 messages not delivered: the program ended"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("Feishu robot: "), std::string::npos) << log;
}

TEST_F(RobotsTest, NoWebhookKeyOrSecretInTheLog) {
  robots_.set_targets({{RobotKind::kWeCom, "wecom-secret-key", ""},
                       {RobotKind::kDingTalk, "https://d/send?access_token=ding-token", "SECding"}},
                      "");
  post_.replies.push_back({"200 OK", 200, R"({"errcode":93000,"errmsg":"invalid webhook url"})"});
  post_.replies.push_back({"200 OK", 200, R"({"errcode":19021})"});
  robots_.say("x", {});
  const std::string log = log_text();
  EXPECT_NE(log.find("93000"), std::string::npos);
  for (const char* secret : {"wecom-secret-key", "ding-token", "SECding"}) {
    EXPECT_EQ(log.find(secret), std::string::npos) << secret;
  }
}

TEST_F(RobotsTest, APumpRunInsideARequestStartsNoOtherRequest) {
  robots_.set_targets({{RobotKind::kWeCom, "k", ""}}, "");
  int pumped = 0;
  const PumpEvents pump = [&] {
    robots_.deliver_due({});
    if (++pumped == 1) robots_.say("from the pump", {});
  };
  robots_.say("outer", pump);
  EXPECT_GT(pumped, 0);
  // The message said from the pump went after the outer one, not inside it.
  ASSERT_GE(post_.requests.size(), 2u);
  EXPECT_EQ(content_of(post_.requests[0]), "outer");
  EXPECT_EQ(content_of(post_.requests[1]), "from the pump");
}

// 40 sites behind one proxy go down at once: 20 notices go singly, the other 20 wait for
// the limit and then leave as summaries, each within the robot's text limit with the
// keyword, so every address is read by someone and the log counts what went out.
TEST_F(RobotsTest, ASummaryTooLongForOnePostIsSplitAndNothingIsCut) {
  robots_.set_targets({{RobotKind::kWeCom, "k", ""}}, "监控");
  const NoticeFrame frame{"shop-desk", [](std::int64_t) { return "2026-12-13 16:57:37 +0800"; }};
  std::vector<std::string> addresses;
  for (int i = 0; i < 40; ++i) {
    Notice down;
    down.url = "http://shop-" + std::to_string(100 + i) + ".example-hosting.test/";
    down.status = "502 Bad Gateway";
    const std::string text = notice_text(down, frame);
    ASSERT_GT(text.size(), 150u);
    ASSERT_LT(text.size(), 180u);
    addresses.push_back(down.url);
    robots_.say(text, {});
  }
  ASSERT_EQ(post_.requests.size(), 20u) << "the limit lets 20 go in the first minute";
  now_ += seconds(60);
  robots_.deliver_due({});
  EXPECT_TRUE(robots_.idle());
  ASSERT_GT(post_.requests.size(), 21u) << "20 held messages do not fit one post";

  std::string all;
  for (const RobotRequest& request : post_.requests) {
    const std::string content = content_of(request);
    EXPECT_LE(content.size(), kRobotTextLimit);
    EXPECT_EQ(content.rfind("【监控】", 0), 0u) << content;
    all += content;
  }
  for (const std::string& address : addresses) {
    EXPECT_NE(all.find(address), std::string::npos) << address << " never went out";
  }
  // The log's count of delivered messages is what the posts carried.
  const std::string log = log_text();
  std::size_t delivered = 0;
  const std::string took = "robot took the message";
  const std::string summary = " (a summary of ";
  for (std::size_t at = log.find(took); at != std::string::npos; at = log.find(took, at + 1)) {
    const std::size_t after = at + took.size();
    delivered += log.compare(after, summary.size(), summary) == 0
                     ? std::stoul(log.substr(after + summary.size()))
                     : 1;
  }
  EXPECT_EQ(delivered, addresses.size()) << log;
  EXPECT_EQ(log.find("cut short"), std::string::npos) << log;
}

// A single message longer than a robot takes still goes, cut at a character's start, and
// the log says it was cut.
TEST_F(RobotsTest, ALongSingleMessageIsCutAndTheLogSaysSo) {
  robots_.set_targets({{RobotKind::kWeCom, "k", ""}}, "");
  std::string long_text;
  while (long_text.size() < kRobotTextLimit + 10) long_text += "站点";
  robots_.say(long_text, {});
  ASSERT_EQ(post_.requests.size(), 1u);
  EXPECT_LE(content_of(post_.requests[0]).size(), kRobotTextLimit);
  EXPECT_NE(log_text().find("robot took the message (cut short"), std::string::npos)
      << log_text();
}

}  // namespace
}  // namespace brimlow
