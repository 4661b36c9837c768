// The notices' own hosts as witnesses: which hosts the robots' webhooks name, how the ask
// shares its bound among them, and real connects to local peers: one that takes the
// connect, a closed port, and one that never answers (its queue full), which costs at most
// the bound, or until a stop request.

#include "notify/witnesses.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <ostream>
#include <stop_token>
#include <string>
#include <vector>

#include "platform/socket.h"
#include "tests/support/case_name.h"
#include "tests/support/loopback_sockets.h"
#include "tests/support/stop_soon.h"

namespace brimlow {
namespace {

using testing_support::CaseName;

template <typename Case>
  requires requires(const Case& c) { c.name; }
void PrintTo(const Case& c, std::ostream* out) {
  *out << c.name;
}

struct HostCase {
  const char* name;
  RobotTarget robot;
  std::string expected;  // "host:port", or empty for none
};

class RobotWitnessHostTest : public ::testing::TestWithParam<HostCase> {};

TEST_P(RobotWitnessHostTest, NamesTheWebhooksHost) {
  const std::vector<WitnessHost> hosts = robot_witness_hosts({GetParam().robot});
  std::string shown;
  for (const WitnessHost& host : hosts) shown += host.host + ":" + std::to_string(host.port);
  EXPECT_EQ(shown, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RobotWitnessHostTest,
    ::testing::Values(
        HostCase{"wecom bare key", {RobotKind::kWeCom, "0a1b-key", ""}, "qyapi.weixin.qq.com:443"},
        HostCase{"wecom whole address",
                 {RobotKind::kWeCom, "https://qyapi.weixin.qq.com/cgi-bin/webhook/send?key=k", ""},
                 "qyapi.weixin.qq.com:443"},
        HostCase{"dingtalk",
                 {RobotKind::kDingTalk, "https://oapi.dingtalk.com/robot/send?access_token=t", "S"},
                 "oapi.dingtalk.com:443"},
        HostCase{"own relay with a port over http",
                 {RobotKind::kFeishu, "http://10.1.2.3:8080/open-apis/bot/v2/hook/x", ""},
                 "10.1.2.3:8080"},
        HostCase{"user information and a port",
                 {RobotKind::kDingTalk, "HTTPS://u:p@robot.example:8443?x=1", ""},
                 "robot.example:8443"},
        HostCase{"a port out of range", {RobotKind::kDingTalk, "https://h:70000/x", ""}, ""},
        HostCase{"no host", {RobotKind::kDingTalk, "https:///send", ""}, ""},
        HostCase{"no address at all", {RobotKind::kFeishu, "not a webhook", ""}, ""}),
    CaseName());

// A scripted connect: which hosts were asked, with what share of the bound.
struct ScriptedConnect {
  std::vector<std::string> answering;  // hosts that take the connect
  std::vector<std::string> asked;
  std::vector<int> shares;

  WitnessConnect connect() {
    return [this](const WitnessHost& host, int timeout_ms, const std::stop_token&) {
      asked.push_back(host.host + ":" + std::to_string(host.port));
      shares.push_back(timeout_ms);
      return std::find(answering.begin(), answering.end(), host.host) != answering.end();
    };
  }
};

TEST(AskWitnessesTest, NoHostIsNoWitness) {
  ScriptedConnect script;
  EXPECT_EQ(ask_witnesses({}, {}, 3000, script.connect()), WitnessAnswer::kNoWitness);
  EXPECT_EQ(ask_witnesses({{"", 25}}, {}, 3000, script.connect()), WitnessAnswer::kNoWitness);
  EXPECT_TRUE(script.asked.empty());
}

TEST(AskWitnessesTest, EachHostOnceInTurnUntilOneAnswers) {
  ScriptedConnect script;
  script.answering = {"relay.test"};
  const std::vector<WitnessHost> hosts = {
      {"robot.test", 443}, {"robot.test", 443}, {"relay.test", 465}, {"late.test", 443}};
  EXPECT_EQ(ask_witnesses(hosts, {}, 3000, script.connect()), WitnessAnswer::kAnswered);
  EXPECT_EQ(script.asked, (std::vector<std::string>{"robot.test:443", "relay.test:465"}));
}

TEST(AskWitnessesTest, SilentHostsShareTheBound) {
  ScriptedConnect script;
  const std::vector<WitnessHost> hosts = {{"a.test", 443}, {"b.test", 443}, {"c.test", 25}};
  EXPECT_EQ(ask_witnesses(hosts, {}, 3000, script.connect()), WitnessAnswer::kSilent);
  ASSERT_EQ(script.asked.size(), 3u);
  // The first gets a third; a host that fails at once leaves its share to the others.
  EXPECT_LE(script.shares[0], 1000);
  EXPECT_GT(script.shares[0], 900);
  EXPECT_GT(script.shares[2], 2700);
}

TEST(AskWitnessesTest, ALocalPeerTakingTheConnectAnswersAndAClosedPortDoesNot) {
  int port = 0;
  const int listener = testing_support::listen_on_loopback(port);
  ASSERT_GE(listener, 0);
  int closed = 0;
  testing_support::close_socket(testing_support::listen_on_loopback(closed));
  EXPECT_EQ(ask_witnesses({{"127.0.0.1", closed}}, {}), WitnessAnswer::kSilent);
  EXPECT_EQ(ask_witnesses({{"127.0.0.1", closed}, {"127.0.0.1", port}}, {}),
            WitnessAnswer::kAnswered);
  testing_support::close_socket(listener);
}

struct HangingCase {
  const char* name;
  int bound_ms;
  bool stopped;
  std::chrono::milliseconds within;
};

class HangingWitnessTest : public ::testing::TestWithParam<HangingCase> {};

// A witness whose connect is never answered holds the ask for no longer than the bound,
// and a stop request (the program closes) ends it long before, as silent.
TEST_P(HangingWitnessTest, AHangingWitnessCostsAtMostTheBoundOrUntilAStop) {
  const HangingCase& c = GetParam();
  int port = 0;
  const int listener = testing_support::listen_on_loopback(port, 0);
  ASSERT_GE(listener, 0);
  // Fill the queue of connections not yet accepted: further connects get no answer.
  std::vector<TcpSocket> fillers(3);
  for (TcpSocket& filler : fillers) {
    filler.create();
    filler.connect_to("127.0.0.1", port, 200);
  }
  std::stop_source never_asked;
  std::optional<testing_support::StopSoon> stop;
  if (c.stopped) stop.emplace();
  const auto started = std::chrono::steady_clock::now();
  const WitnessAnswer answer = ask_witnesses(
      {{"127.0.0.1", port}}, stop ? stop->token() : never_asked.get_token(), c.bound_ms);
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(answer, WitnessAnswer::kSilent);
  EXPECT_LT(took, c.within);
  testing_support::close_socket(listener);
}

INSTANTIATE_TEST_SUITE_P(
    Ends, HangingWitnessTest,
    ::testing::Values(
        // name, the bound, stopped, ends within
        HangingCase{"the bound", 800, false, std::chrono::seconds(5)},
        HangingCase{"a stop request", 10000, true, testing_support::kStoppedWithin}),
    CaseName());

}  // namespace
}  // namespace brimlow
