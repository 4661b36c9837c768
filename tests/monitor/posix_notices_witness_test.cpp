// The notices when a whole pass reaches no site, over real checks and a local HTTPS
// stand-in of WeCom (tests/support/robot_stand_in.py): every row on one stopped server
// (a closed local port) while the robot's host answers is a real outage, told per address;
// the rows and the robot all unreachable is this computer likely offline, told once.
// The witnesses are asked as the program asks them (the robots' hosts, notify/witnesses.h).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "http/web_request.h"
#include "monitor/monitor_loop.h"
#include "monitor/notices.h"
#include "notify/robot_wire.h"
#include "notify/witnesses.h"
#include "tests/http/local_http_server.h"
#include "tests/mail/throwaway_ca.h"
#include "tests/notify/robot_stand_in_peer.h"

namespace brimlow {
namespace {

using testing_support::RobotStandInPeer;
using testing_support::ThrowawayCa;

std::string content_of(const std::string& body) {
  const nlohmann::json parsed = nlohmann::json::parse(body, nullptr, false);
  return parsed.is_object() ? parsed["text"]["content"].get<std::string>() : "";
}

// The notices of one program with one WeCom robot at `webhook`; every attempted post's
// text is kept, whether the robot took it or not.
class WitnessedNotices {
 public:
  explicit WitnessedNotices(const std::string& webhook)
      : robots_(
            [this](const RobotRequest& request, const std::stop_token& stop) {
              attempted.push_back(content_of(request.body));
              return https_(request, stop);
            },
            AlertLog(), [this] { return now_; }),
        notices_([webhook] {
                   NotifySettingsRead read;
                   read.settings.robots = {{RobotKind::kWeCom, webhook, ""}};
                   return read;
                 },
                 {}, robots_, AlertLog(), NoticeFrame{"desk", [](std::int64_t) { return "t"; }},
                 [] { return std::int64_t{1'800'000'000}; },
                 [](const std::vector<RobotTarget>& robots, const std::stop_token& stop) {
                   return ask_witnesses(robot_witness_hosts(robots), stop);
                 }) {}

  // One pass of real checks over `urls`.
  void pass(const std::vector<std::string>& urls) {
    std::uint64_t row = 0;
    for (const std::string& url : urls) {
      Text status;
      CheckDetails details;
      WebRequestArgs args;
      args.url = url;
      args.timeout_seconds = 5;
      args.status_out = &status;
      args.details_out = &details;
      args.discard_body = true;
      web_request(args);
      EXPECT_TRUE(details.peer_unreached) << url << ": " << status;
      notices_.check_counted({++row, url, status, details, row == 1});
      notices_.between_checks();
    }
    notices_.pass_counted();
    // The robot posts from a thread of its own: its posts are over before the test looks.
    EXPECT_TRUE(robots_.wait_settled(std::chrono::seconds(30)));
  }

  std::vector<std::string> attempted;

 private:
  RobotPost https_ = robot_post_over_https(ThrowawayCa::for_this_process().ca_file());
  RobotClock::time_point now_{};
  Robots robots_;
  Notices notices_;
};

std::vector<std::string> rows_on(int port) {
  const std::string server = "http://127.0.0.1:" + std::to_string(port);
  return {server + "/shop", server + "/cart", server + "/pay"};
}

TEST(NoticesWitnessTest, RowsOnAStoppedServerWhileTheRobotAnswersAreEachDown) {
  RobotStandInPeer peer("wecom", {"--wecom-key", "K1"});
  ASSERT_GT(peer.port(), 0) << "the stand-in did not start";
  WitnessedNotices notices(peer.url("/cgi-bin/webhook/send?key=K1"));
  const std::vector<std::string> rows = rows_on(testing_support::closed_port());

  notices.pass(rows);
  notices.pass(rows);  // still down: nothing more

  std::vector<std::string> received;
  for (const nlohmann::json& message : peer.received()) {
    received.push_back(message["content"].is_string() ? message["content"].get<std::string>()
                                                      : "");
  }
  ASSERT_EQ(received.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_NE(received[i].find("站点无法访问"), std::string::npos) << received[i];
    EXPECT_NE(received[i].find("网址：" + rows[i] + "\n"), std::string::npos) << received[i];
  }
}

TEST(NoticesWitnessTest, RowsAndRobotAllUnreachableAreOneOfflineMessage) {
  const int robot_port = testing_support::closed_port();
  WitnessedNotices notices("https://127.0.0.1:" + std::to_string(robot_port) +
                           "/cgi-bin/webhook/send?key=K1");
  notices.pass(rows_on(testing_support::closed_port()));

  ASSERT_EQ(notices.attempted.size(), 1u);
  EXPECT_NE(notices.attempted[0].find("本机网络可能中断"), std::string::npos);
  EXPECT_NE(notices.attempted[0].find("也连不上"), std::string::npos) << notices.attempted[0];
}

}  // namespace
}  // namespace brimlow
