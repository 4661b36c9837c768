// The robots together over a scripted post and a clock the test moves: a message refused
// with HTTP 200 and a non-zero code comes again and the log names the code; each robot keeps
// its own queue, order and keyword; the signatures use the injected wall clock; nothing of
// a webhook or secret reaches the log. Each robot posts from a thread of its own: saying
// never waits, a robot that never answers holds neither the caller nor another robot, and
// the end does not wait for it.

#include "notify/robots.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>

#include "notify/notice_texts.h"
#include "notify/robot_wire.h"
#include "tests/notify/robot_test_clock.h"
#include "tests/support/fake_runtime.h"
#include "tests/support/stop_soon.h"

namespace brimlow {
namespace {

using std::chrono::seconds;
using Json = nlohmann::json;
using namespace std::chrono_literals;

constexpr std::int64_t kUnixMs = 1700000000123;
// Far longer than any settling takes: a wait that runs out is the failure it shows.
constexpr auto kSettle = 10s;

// A post scripted per webhook (by the start of the address), called from the robots'
// threads. A hanging webhook accepts and never answers: its post ends only at the stop.
struct ScriptedPost {
  std::mutex mutex;
  std::condition_variable_any changed;
  std::vector<RobotRequest> requests;
  std::map<std::string, std::deque<RobotReply>> replies;  // in turn; then {"errcode":0}
  std::set<std::string> hanging;

  RobotPost post() {
    return [this](const RobotRequest& request, const std::stop_token& stop) {
      std::unique_lock<std::mutex> hold(mutex);
      requests.push_back(request);
      changed.notify_all();
      if (starts_any(request.url, hanging)) {
        changed.wait(hold, stop, [] { return false; });
        return RobotReply{"stopped", 0, ""};
      }
      for (auto& [start, queue] : replies) {
        if (request.url.rfind(start, 0) == 0 && !queue.empty()) {
          RobotReply reply = queue.front();
          queue.pop_front();
          return reply;
        }
      }
      return RobotReply{"200 OK", 200, R"({"errcode":0,"code":0})"};
    };
  }

  void reply(const std::string& start, RobotReply reply) {
    const std::lock_guard<std::mutex> hold(mutex);
    replies[start].push_back(std::move(reply));
  }
  std::vector<RobotRequest> sent() {
    const std::lock_guard<std::mutex> hold(mutex);
    return requests;
  }
  // The requests to the webhook starting with `start`, in the order they came.
  std::vector<RobotRequest> sent_to(const std::string& start) {
    std::vector<RobotRequest> to;
    for (const RobotRequest& request : sent()) {
      if (request.url.rfind(start, 0) == 0) to.push_back(request);
    }
    return to;
  }
  bool wait_for_requests(std::size_t count) {
    std::unique_lock<std::mutex> hold(mutex);
    return changed.wait_for(hold, kSettle, [&] { return requests.size() >= count; });
  }

 private:
  static bool starts_any(const std::string& url, const std::set<std::string>& starts) {
    for (const std::string& start : starts) {
      if (url.rfind(start, 0) == 0) return true;
    }
    return false;
  }
};

std::string content_of(const RobotRequest& request) {
  const Json body = Json::parse(request.body);
  return body.contains("text") ? body["text"]["content"].get<std::string>()
                               : body["content"]["text"].get<std::string>();
}

std::string read_log(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

class RobotsTest : public ::testing::Test {
 protected:
  std::string log_text() const { return read_log(log_path_); }
  // The robots have done all they can before their next due time.
  void settle() { ASSERT_TRUE(robots_.wait_settled(kSettle)); }
  // The clock moved: the robots look again, and do what has become due.
  void advance(RobotClock::duration by) {
    clock_.advance(by);
    robots_.deliver_due();
    settle();
  }

  testing_support::TempDir dir_;
  std::string log_path_ = dir_.file("brimlow.log");
  testing_support::RobotTestClock clock_;
  ScriptedPost post_;
  Robots robots_{post_.post(), AlertLog(log_path_), clock_.reader(), [] { return kUnixMs; }};
};

const char* const kWeComSend = "https://qyapi.weixin.qq.com/";

TEST_F(RobotsTest, NonZeroCodeWithStatus200IsSentAgainAndLogged) {
  robots_.set_targets({{RobotKind::kDingTalk, "https://h/robot/send?access_token=tok", ""}}, "");
  post_.reply("https://h/",
              {"200 OK", 200, R"({"errcode":310000,"errmsg":"keywords not in content"})"});
  robots_.say("站点故障 http://a/");
  settle();
  ASSERT_EQ(post_.sent().size(), 1u);
  EXPECT_FALSE(robots_.idle());
  EXPECT_NE(log_text().find("DingTalk robot did not take the message: code 310000"),
            std::string::npos)
      << log_text();

  advance(seconds(4));
  EXPECT_EQ(post_.sent().size(), 1u) << "sent again before its pause";
  advance(seconds(1));
  ASSERT_EQ(post_.sent().size(), 2u);
  EXPECT_EQ(content_of(post_.sent()[1]), "站点故障 http://a/");
  EXPECT_TRUE(robots_.idle());
  EXPECT_NE(log_text().find("DingTalk robot took the message"), std::string::npos);
}

TEST_F(RobotsTest, EachRobotGetsEveryMessageInOrderWithTheKeywordAndTheInjectedTime) {
  robots_.set_targets({{RobotKind::kWeCom, "wecom-key", ""},
                       {RobotKind::kDingTalk, "https://d/send?access_token=t", "SECd"},
                       {RobotKind::kFeishu, "https://f/hook/x", "fs"}},
                      "监控");
  robots_.say("first");
  robots_.say("second");
  ASSERT_TRUE(robots_.wait_idle(kSettle));
  ASSERT_EQ(post_.sent().size(), 6u);
  for (const char* start : {kWeComSend, "https://d/", "https://f/"}) {
    const std::vector<RobotRequest> sent = post_.sent_to(start);
    ASSERT_EQ(sent.size(), 2u) << start;
    EXPECT_EQ(content_of(sent[0]), "【监控】first") << start;
    EXPECT_EQ(content_of(sent[1]), "【监控】second") << start;
  }
  EXPECT_NE(post_.sent_to("https://d/")[0].url.find("timestamp=1700000000123&sign="),
            std::string::npos);
  EXPECT_EQ(Json::parse(post_.sent_to("https://f/")[0].body)["timestamp"], "1700000000");
}

TEST_F(RobotsTest, AnUnreachableRobotDoesNotHoldTheOthers) {
  robots_.set_targets({{RobotKind::kWeCom, "https://w/send?key=k", ""},
                       {RobotKind::kFeishu, "https://f/hook/x", ""}},
                      "");
  post_.reply("https://w/", {"711 send failed", 0, ""});  // WeCom: not reached
  robots_.say("one");
  robots_.say("two");  // WeCom waits for its pause; Feishu takes both at once
  settle();
  EXPECT_EQ(post_.sent_to("https://f/").size(), 2u);
  ASSERT_EQ(post_.sent_to("https://w/").size(), 1u);
  EXPECT_NE(log_text().find("WeCom robot did not take the message: no answer: 711"),
            std::string::npos);
  advance(seconds(5));
  const std::vector<RobotRequest> wecom = post_.sent_to("https://w/");
  ASSERT_EQ(wecom.size(), 3u);
  EXPECT_EQ(content_of(wecom[1]), "one");
  EXPECT_EQ(content_of(wecom[2]), "two");
  EXPECT_TRUE(robots_.idle());
}

TEST_F(RobotsTest, GivesUpAfterTenMinutesAndSaysSo) {
  robots_.set_targets({{RobotKind::kWeCom, "k", ""}}, "");
  for (int i = 0; i < 20; ++i) post_.reply(kWeComSend, {"712 no response", 0, ""});
  robots_.say("lost");
  settle();
  for (int s = 0; s < 600; ++s) advance(seconds(1));
  EXPECT_TRUE(robots_.idle());
  EXPECT_EQ(post_.sent().size(), 9u);
  EXPECT_NE(log_text().find("WeCom robot gave up after 10 minutes of failures, 1 message not"),
            std::string::npos)
      << log_text();
}

TEST_F(RobotsTest, UnchangedRobotKeepsItsQueueAcrossSettingsReads) {
  const RobotTarget wecom{RobotKind::kWeCom, "k", ""};
  robots_.set_targets({wecom}, "");
  post_.reply(kWeComSend, {"712 no response", 0, ""});
  robots_.say("waiting");
  settle();
  robots_.set_targets({wecom, {RobotKind::kFeishu, "https://f/x", ""}}, "");
  settle();
  EXPECT_FALSE(robots_.idle());
  robots_.set_targets({{RobotKind::kWeCom, "another-key", ""}}, "");
  EXPECT_TRUE(robots_.wait_idle(kSettle)) << "a robot that was changed starts with an empty queue";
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
  post_.reply("https://d/", {"712 no response", 0, ""});  // DingTalk: not answered
  robots_.say("one");
  robots_.say("two");
  robots_.say("three");
  settle();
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
  post_.reply(kWeComSend, {"200 OK", 200, R"({"errcode":93000,"errmsg":"invalid webhook url"})"});
  post_.reply("https://d/", {"200 OK", 200, R"({"errcode":19021})"});
  robots_.say("x");
  settle();
  const std::string log = log_text();
  EXPECT_NE(log.find("93000"), std::string::npos);
  for (const char* secret : {"wecom-secret-key", "ding-token", "SECding"}) {
    EXPECT_EQ(log.find(secret), std::string::npos) << secret;
  }
}

// A robot that accepts the post and never answers: the caller gets its say back at once,
// the other robot delivers everything meanwhile, and the end neither waits for the post
// nor loses count of what it held.
TEST(HangingRobotTest, HoldsNeitherTheCallerNorAnotherRobotNorTheEnd) {
  testing_support::TempDir dir;
  const std::string log_path = dir.file("brimlow.log");
  ScriptedPost post;
  post.hanging = {"https://hang/"};
  std::optional<Robots> robots;
  robots.emplace(post.post(), AlertLog(log_path));
  robots->set_targets({{RobotKind::kDingTalk, "https://hang/send?access_token=t", ""},
                       {RobotKind::kFeishu, "https://f/hook/x", ""}},
                      "");
  const auto said = std::chrono::steady_clock::now();
  for (const char* text : {"one", "two", "three"}) robots->say(text);
  EXPECT_LT(std::chrono::steady_clock::now() - said, 100ms) << "say waited on a robot";

  // Feishu's three and DingTalk's first, which hangs.
  ASSERT_TRUE(post.wait_for_requests(4));
  const std::vector<RobotRequest> feishu = post.sent_to("https://f/");
  ASSERT_EQ(feishu.size(), 3u);
  EXPECT_EQ(content_of(feishu[2]), "three");
  EXPECT_EQ(post.sent_to("https://hang/").size(), 1u) << "a second post while one hangs";
  EXPECT_FALSE(robots->wait_idle(200ms));

  const auto ending = std::chrono::steady_clock::now();
  robots->log_waiting_at_exit();
  robots.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - ending, testing_support::kStoppedWithin);
  const std::string log = read_log(log_path);
  EXPECT_NE(log.find("DingTalk robot: 3 messages not delivered: the program ended"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("DingTalk robot did not take"), std::string::npos)
      << "a post cut short by the end is no failure: " << log;
}

// Destroyed during a hanging post without the exit's log: it returns promptly all the same.
TEST(HangingRobotTest, DestructionDuringAHangingPostReturnsPromptly) {
  ScriptedPost post;
  post.hanging = {kWeComSend};
  auto robots = std::make_unique<Robots>(post.post(), AlertLog());
  robots->set_targets({{RobotKind::kWeCom, "k", ""}}, "");
  robots->say("held");
  ASSERT_TRUE(post.wait_for_requests(1));
  const auto ending = std::chrono::steady_clock::now();
  robots.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - ending, testing_support::kStoppedWithin);
}

// Messages said faster than the limit allows leave in the order said: singly while the
// limit allows, then the rest as one summary once it opens again.
TEST_F(RobotsTest, OrderAndRateLimitHoldAcrossTheRobotsThread) {
  robots_.set_targets({{RobotKind::kWeCom, "k", ""}}, "");
  for (int i = 0; i < 25; ++i) robots_.say("m" + std::to_string(i));
  settle();
  std::vector<RobotRequest> sent = post_.sent();
  ASSERT_EQ(sent.size(), 20u) << "the limit lets 20 go in the first minute";
  for (int i = 0; i < 20; ++i) EXPECT_EQ(content_of(sent[i]), "m" + std::to_string(i));
  EXPECT_FALSE(robots_.idle());
  advance(seconds(59));
  EXPECT_EQ(post_.sent().size(), 20u) << "sent before the minute was over";
  advance(seconds(1));
  sent = post_.sent();
  ASSERT_EQ(sent.size(), 21u);
  const std::string summary = content_of(sent[20]);
  std::size_t at = 0;
  for (int i = 20; i < 25; ++i) {
    const std::size_t found = summary.find(") m" + std::to_string(i), at);
    ASSERT_NE(found, std::string::npos) << "m" << i << " missing or out of order: " << summary;
    at = found;
  }
  EXPECT_TRUE(robots_.idle());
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
    robots_.say(text);
  }
  settle();
  ASSERT_EQ(post_.sent().size(), 20u) << "the limit lets 20 go in the first minute";
  advance(seconds(60));
  EXPECT_TRUE(robots_.idle());
  ASSERT_GT(post_.sent().size(), 21u) << "20 held messages do not fit one post";

  std::string all;
  for (const RobotRequest& request : post_.sent()) {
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
  robots_.say(long_text);
  ASSERT_TRUE(robots_.wait_idle(kSettle));
  ASSERT_EQ(post_.sent().size(), 1u);
  EXPECT_LE(content_of(post_.sent()[0]).size(), kRobotTextLimit);
  EXPECT_NE(log_text().find("robot took the message (cut short"), std::string::npos)
      << log_text();
}

}  // namespace
}  // namespace brimlow
