/*
 * Tests the notices in isolation: the settings come from a field the test edits, each mail is
 * recorded as a line, and the robot records and accepts every post. The fixture's pass() feeds
 * rows one check at a time. Each check is followed by between_checks() and a wait for the robot
 * threads, and the clock moves 10 s per check. After the last row comes pass_counted(). The tests
 * cover the mail with and without per-address mode, down and recovery messages, the single offline
 * message, and certificate warnings.
 */
#include "monitor/notices.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "monitor/check_events.h"
#include "notify/robots.h"

namespace brimlow {
namespace {

// Seconds in a day, used to place a certificate's start and end relative to `now`.
constexpr std::int64_t kDay = 24 * 3600;
const Text k500 = "500 Internal Server Error";

// The notices over a scripted settings file, recorded mails and a robot whose every post
// is recorded and taken.
class NoticesTest : public ::testing::Test {
 protected:
  // The notices read `read` through a lambda on every call, so a test can change `read.settings`
  // before a pass and have it take effect.
  NoticesTest()
      : robots([this](const RobotRequest& request, const std::stop_token&) {
                 posts.push_back(request.body);
                 return RobotReply{"200 OK", 200, R"({"errcode":0,"errmsg":"ok"})"};
               },
               AlertLog(), [this] { return RobotClock::time_point(std::chrono::seconds(now)); },
               [this] { return now * 1000; }),
        notices([this] { return read; },
                {[this](const Text& url, const Text& status) {
                   mails.push_back("alert " + url + " " + status);
                 },
                 [this](const Text& url, std::int64_t down_seconds) {
                   mails.push_back("recovery " + url + " " + std::to_string(down_seconds));
                 },
                 [this](const CertWarning& warning) {
                   // The order is URLs, then hosts, then the end time, then the days left; the
                   // certificate test compares this exact string.
                   std::string line = "certificate";
                   for (const Text& url : warning.urls) line += " " + url;
                   for (const std::string& host : warning.hosts) line += " " + host;
                   mails.push_back(line + " " + std::to_string(warning.not_after_utc) + " " +
                                   std::to_string(warning.days_left));
                 },
                 {}},
                robots, AlertLog(), NoticeFrame{"desk", [](std::int64_t) { return "t"; }},
                [this] { return now; }) {
    // Certificate warnings are on by default in this fixture; CertificateWarningsOffSendNothing
    // clears them.
    read.settings.cert_warn_days = {21, 7, 1};
  }

  void with_robot() {
    read.settings.robots = {{RobotKind::kWeCom, "https://robot.test/send?key=k", ""}};
  }

  // One pass over `rows` (address, status), each check `step` seconds after the last;
  // `shared` mimics the counter the loop keeps.
  void pass(const std::vector<std::pair<Text, Text>>& rows, CheckDetails details = {}) {
    // Row ids restart at 1 in every pass.
    std::uint64_t id = 0;
    for (const auto& [url, status] : rows) {
      ++id;
      const bool passed = status == kStatusOk;
      // One counter is shared by all rows and passes, as the loop keeps it: any passing row resets
      // it. With rows {up, down}, up sets it to 0 and down to 1, so down is flagged as a first
      // failure in every pass.
      failures = passed ? 0 : failures + 1;
      notices.check_counted({id, url, status, details, failures == 1});
      notices.between_checks();
      // The wait happens before the clock moves, so each robot post is stamped with its own
      // check's time.
      settle();
      // Check times for a two-row pass starting at t are t and t+10. Over three passes the second
      // row is checked at +10, +30 and +50, which gives the recovery mail's 50 − 10 = 40 s.
      now += 10;
    }
    notices.pass_counted();
    settle();
  }

  // The robots post from threads of their own: done before the test looks (or the clock
  // moves).
  void settle() { ASSERT_TRUE(robots.wait_settled(std::chrono::seconds(10))); }

  std::int64_t now = 1'800'000'000;
  int failures = 0;
  NotifySettingsRead read;
  std::vector<std::string> posts;
  std::vector<std::string> mails;
  Robots robots;
  Notices notices;
};

// Without per-address mail or a robot, each of the three passes mails the down row, and the robot
// gets nothing.
TEST_F(NoticesTest, WithoutNewKeysTheMailFollowsTheSharedCounterAndNoRobotSpeaks) {
  for (int i = 0; i < 3; ++i) pass({{"http://up.test/", kStatusOk}, {"http://down.test/", k500}});
  EXPECT_EQ(mails, (std::vector<std::string>(3, "alert http://down.test/ " + k500)));
  EXPECT_TRUE(posts.empty());
}

// With mail_per_address, five passes with the same row down give only one alert.
TEST_F(NoticesTest, PerAddressOneAddressDownAmongUpsMailsOnceNotEveryPass) {
  read.settings.mail_per_address = true;
  for (int i = 0; i < 5; ++i) pass({{"http://up.test/", kStatusOk}, {"http://down.test/", k500}});
  EXPECT_EQ(mails, (std::vector<std::string>{"alert http://down.test/ " + k500}));
}

TEST_F(NoticesTest, DownAndBackUpReachTheRobotAndTheRecoveryMailSaysHowLong) {
  with_robot();
  read.settings.notify_recovery = true;
  pass({{"http://up.test/", kStatusOk}, {"http://flip.test/", k500}});  // flip down at +10 s
  pass({{"http://up.test/", kStatusOk}, {"http://flip.test/", k500}});
  pass({{"http://up.test/", kStatusOk}, {"http://flip.test/", kStatusOk}});  // up at +50 s
  ASSERT_EQ(posts.size(), 2u);
  EXPECT_NE(posts[0].find("http://flip.test/"), std::string::npos);
  EXPECT_NE(posts[0].find("500 Internal Server Error"), std::string::npos);
  EXPECT_NE(posts[1].find("http://flip.test/"), std::string::npos);
  EXPECT_EQ(posts[0].find("http://up.test/"), std::string::npos);
  // The shared counter alerted in both failing passes; one recovery, 40 s after the first
  // failure.
  EXPECT_EQ(mails, (std::vector<std::string>{"alert http://flip.test/ " + k500,
                                             "alert http://flip.test/ " + k500,
                                             "recovery http://flip.test/ 40"}));
}

TEST_F(NoticesTest, EveryAddressUnreachedInAPassTellsTheRobotOnceThatThisComputerIsOffline) {
  with_robot();
  CheckDetails unreached;
  unreached.peer_unreached = true;
  pass({{"http://a.test/", kStatusOk}, {"http://b.test/", kStatusOk}});
  // Three passes in which every row is unreached give the robot one offline message, not one per
  // pass.
  for (int i = 0; i < 3; ++i) pass({{"http://a.test/", k500}, {"http://b.test/", k500}}, unreached);
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_NE(posts[0].find("本机网络可能中断"), std::string::npos);
}

// Two rows on one host: one certificate, so one mail and one robot message for it at the end
// of the pass, naming both rows; later passes none.
TEST_F(NoticesTest, ACertificateSixDaysFromItsEndIsWarnedOnceForEveryRowUsingIt) {
  with_robot();
  // The extra hour keeps the days left at 6 across all four passes, whose checks move the clock by
  // only 10 s each.
  const PeerCertificate ending{"secure.test", now - 80 * kDay, now + 6 * kDay + 3600,
                               std::string(64, 'a')};
  CheckDetails details;
  details.certificates = {ending};
  for (int i = 0; i < 4; ++i) {
    pass({{"https://secure.test/", kStatusOk}, {"https://secure.test/shop", kStatusOk}}, details);
  }
  EXPECT_EQ(mails, (std::vector<std::string>{"certificate https://secure.test/ "
                                             "https://secure.test/shop secure.test " +
                                             std::to_string(ending.not_after_utc) + " 6"}));
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_NE(posts[0].find("https://secure.test/shop"), std::string::npos);
}

TEST_F(NoticesTest, CertificateWarningsOffSendNothing) {
  read.settings.cert_warn_days.clear();
  CheckDetails details;
  details.certificates = {
      PeerCertificate{"secure.test", now - 80 * kDay, now + 2 * kDay, std::string(64, 'a')}};
  pass({{"https://secure.test/", kStatusOk}}, details);
  EXPECT_TRUE(mails.empty());
}

}  // namespace
}  // namespace brimlow
