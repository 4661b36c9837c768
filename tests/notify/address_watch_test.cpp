// When the robots speak and when the mail goes, per address, driven by scripts of checks.
// A script is a list of steps: "a+" row a passes, "a-" it fails with an answer, "a!" it
// fails before reaching any peer, "|" the pass ends with no witness configured, "|y" it
// ends and a witness answers if asked, "|n" no witness answers, "x" it is abandoned. Each
// check is 10 s after the one before. The transcript repeats the steps with what each one
// caused right after it ("w": the witnesses were asked), so a case shows both what is said
// and when.

#include "notify/address_watch.h"

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <random>
#include <sstream>
#include <string>

#include "tests/support/case_name.h"

namespace brimlow {
namespace {

using testing_support::CaseName;

// Case tables print as their names in test listings and failures.
template <typename Case>
  requires requires(const Case& c) { c.name; }
// Gtest finds PrintTo by argument-dependent lookup. Constraining it to any type with a name member
// makes both WatchCase and MailCase print as their names rather than as raw bytes.
void PrintTo(const Case& c, std::ostream* out) {
  *out << c.name;
}

// Reads the whitespace-separated steps one at a time and keeps the clock that check() advances.
// Pass markers such as "|" and "x" never go through check(), so they take no time.
struct Script {
  std::istringstream steps;
  std::int64_t clock = 0;

  explicit Script(const char* text) : steps(text) {}

  // The next check's facts from a step such as "b!"; the suffix after the verdict is kept.
  CheckSeen check(const std::string& step) {
    CheckSeen check;
    check.row_id = static_cast<std::uint64_t>(step[0] - 'a' + 1);
    check.url = std::string("http://") + step[0] + "/";
    // A '-' step, including the "-*" of mail scripts, is neither passed nor unreached, so it fails
    // with the answer "500". Only '!' gives the unreached status "711".
    check.passed = step[1] == '+';
    check.peer_unreached = step[1] == '!';
    check.status = check.passed ? "200 OK" : check.peer_unreached ? "711" : "500";
    // The clock moves before it is read, so the first check is at 10. In "a+ b+ | a- b+ | a- b+ |
    // a+ b+ |", a fails first at 30 and passes again at 70, which gives up(a,40).
    clock += 10;
    check.at_utc = clock;
    return check;
  }
};

std::string name_of(const Notice& notice) { return notice.url.substr(7, 1); }

// Renders a notice as a transcript token. Network-back notices nest the held notices and then the
// letters of the unchecked rows.
std::string shown(const Notice& notice) {
  switch (notice.kind) {
    case Notice::Kind::kDown:
      return "down(" + name_of(notice) + ")";
    case Notice::Kind::kBackUp:
      return "up(" + name_of(notice) + "," + std::to_string(notice.down_seconds) + ")";
    case Notice::Kind::kOffline:
      return notice.witnesses_silent ? "offline(silent)" : "offline";
    case Notice::Kind::kNetworkBack: {
      std::string text = "back[";
      for (const Notice& held : notice.held) {
        // "back[" is 5 characters long, so the first item gets no leading space and every later
        // item gets one.
        text += (text.size() > 5 ? " " : "") + shown(held);
      }
      if (!notice.unchecked.empty()) {
        std::string names;
        for (const Text& url : notice.unchecked) names += url.substr(7, 1);
        text += (text.size() > 5 ? " " : "") + ("unchecked(" + names + ")");
      }
      return text + "]";
    }
  }
  return "?";
}

// Drives one fresh AddressWatch through the script. It appends each step, then the notices that
// step returned, in the order returned. "x" abandons the pass and adds nothing.
std::string robots_transcript(const char* text) {
  AddressWatch watch;
  Script script(text);
  std::string transcript;
  std::string step;
  while (script.steps >> step) {
    transcript += (transcript.empty() ? "" : " ") + step;
    std::vector<Notice> notices;
    if (step == "|") {
      notices = watch.pass_done();
    } else if (step == "|y" || step == "|n") {
      // The callback captures step by reference. It runs inside pass_done, while step still holds
      // "|y" or "|n". It writes " w" only when the watch actually calls it, and before any
      // notices, so a missing "w" in an expectation means the witnesses were not asked.
      notices = watch.pass_done([&] {
        transcript += " w";
        return step == "|y" ? WitnessAnswer::kAnswered : WitnessAnswer::kSilent;
      });
    } else if (step == "x") {
      watch.pass_abandoned();
    } else {
      notices = watch.check_done(script.check(step));
    }
    for (const Notice& notice : notices) transcript += " " + shown(notice);
  }
  return transcript;
}

// One scripted case: the steps to run and the exact transcript expected, which repeats every step.
struct WatchCase {
  const char* name;
  const char* steps;
  const char* expected;
};

class RobotNoticeTest : public ::testing::TestWithParam<WatchCase> {};

TEST_P(RobotNoticeTest, FollowsEachAddress) {
  EXPECT_EQ(robots_transcript(GetParam().steps), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, RobotNoticeTest,
    ::testing::Values(
        WatchCase{"first check up says nothing", "a+ b+ | a+ b+ |", "a+ b+ | a+ b+ |"},
        WatchCase{"first check down", "a- b+ |", "a- down(a) b+ |"},
        WatchCase{"down once, stays down, back up with its time from the first failure",
                  "a+ b+ | a- b+ | a- b+ | a+ b+ |",
                  "a+ b+ | a- down(a) b+ | a- b+ | a+ up(a,40) b+ |"},
        WatchCase{"several down at once each say so", "a+ b+ | a- b- |",
                  "a+ b+ | a- down(a) b- down(b) |"},
        WatchCase{"down again after a recovery", "a- | a+ | a- |",
                  "a- down(a) | a+ up(a,10) | a- down(a) |"},
        WatchCase{"unreached first in a list that answers is held, then down",
                  "a! b+ | a! b+ |", "a! b+ down(a) | a! b+ |"},
        WatchCase{"unreached after an answer is down at once", "b+ a! |",
                  "b+ a! down(a) |"},
        WatchCase{"unreached ones are released by a failure that got an answer",
                  "a! b! c- |", "a! b! c- down(a) down(b) down(c) |"},
        WatchCase{"every address unreached: one offline notice, no more while it lasts",
                  "a+ b+ | a! b! | a! b! | a+ b+ |",
                  "a+ b+ | a! b! | offline a! b! | a+ back[unchecked(b)] b+ |"},
        WatchCase{"what changed while offline comes back in one notice",
                  "a- b+ c+ | a! b! c! | a! b- c! | a+ b- c+ |",
                  "a- down(a) b+ c+ | a! b! c! | offline a! b- c! | a+ back[down(b) up(a,90) "
                  "unchecked(c)] b- c+ |"},
        WatchCase{"down before the outage and answering badly during it stays one outage",
                  "a- b+ | a! b! | a- b! | a+ b+ |",
                  "a- down(a) b+ | a! b! | offline a- b! | a+ back[up(a,60) unchecked(b)] b+ |"},
        WatchCase{"down and up again while offline is no change",
                  "a+ b+ | a! b! | a- b! | a+ b+ |",
                  "a+ b+ | a! b! | offline a- b! | a+ back[unchecked(b)] b+ |"},
        WatchCase{"a down address that passes first after the outage is back up separately",
                  "a- b+ | a! b! | b+ a+ |",
                  "a- down(a) b+ | a! b! | offline b+ back[unchecked(a)] a+ up(a,50) |"},
        WatchCase{"after the network is back, unreached means down again",
                  "a+ b+ | a! b! | a+ b! |",
                  "a+ b+ | a! b! | offline a+ back[unchecked(b)] b! down(b) |"},
        WatchCase{"a lone unreached address is taken for offline", "a+ | a! | a! | a+ |",
                  "a+ | a! | offline a! | a+ back[] |"},
        WatchCase{"unreached at the first check of all is offline, not down", "a! b! | a- b+ |",
                  "a! b! | offline a- b+ back[down(a)] |"},
        WatchCase{"unreached earlier in the pass that ends the outage are named unchecked",
                  "a+ b+ c+ | a! b! c! | a! b- c+ |",
                  "a+ b+ c+ | a! b! c! | offline a! b- c+ back[down(b) unchecked(a)] |"},
        // Witnesses: the notices' own hosts, asked only when a pass reached no site.
        WatchCase{"every row on one stopped server while a witness answers: each is down",
                  "a+ b+ | a! b! |y", "a+ b+ | a! b! |y w down(a) down(b)"},
        WatchCase{"a first pass with every row unreached and a witness answering",
                  "a! b! |y", "a! b! |y w down(a) down(b)"},
        WatchCase{"asked again each pass, nothing said twice, back up as usual",
                  "a! b! |y a! b! |y a+ b! |",
                  "a! b! |y w down(a) down(b) a! b! |y w a+ up(a,40) b! |"},
        WatchCase{"no witness answers: offline, and the notice says so",
                  "a+ b+ | a! b! |n a! b! |n",
                  "a+ b+ | a! b! |n w offline(silent) a! b! |n w"},
        WatchCase{"not asked when a check reached a peer", "a! b- |y a+ b+ |y",
                  "a! b- down(a) down(b) |y a+ up(a,20) b+ up(b,20) |y"},
        WatchCase{"a lone unreached address with a witness answering is down",
                  "a+ | a! |y", "a+ | a! |y w down(a)"},
        WatchCase{"offline until a witness answers: the sites still unreached are down",
                  "a+ b- c+ | a! b! c! |n a! b! c! |y",
                  "a+ b- down(b) c+ | a! b! c! |n w offline(silent) a! b! c! |y w "
                  "back[down(a) down(c)]"},
        WatchCase{"offline with changes held, then a witness answers",
                  "a+ b+ c+ | a! b! c! |n a- b! c! |y a+ b! c! |y",
                  "a+ b+ c+ | a! b! c! |n w offline(silent) a- b! c! |y w "
                  "back[down(a) down(b) down(c)] a+ up(a,30) b! c! |y"},
        WatchCase{"a passing check ends the outage before any witness is asked",
                  "a+ b+ | a! b! |n a+ b! |y",
                  "a+ b+ | a! b! |n w offline(silent) a+ back[unchecked(b)] b! down(b) |y"},
        WatchCase{"an abandoned pass proves nothing", "a+ b+ | a! b! x a+ b+ |",
                  "a+ b+ | a! b! x a+ b+ |"},
        WatchCase{"a row missing from a whole pass is forgotten", "a- b+ | b+ | a+ b+ |",
                  "a- down(a) b+ | b+ | a+ b+ |"}),
    CaseName());

// The down notice copies row, URL, status and time from its check. The offline notice has an empty
// URL but carries the unreached check's status and time.
TEST(RobotNoticeTest, NoticesCarryTheCheckThatCausedThem) {
  AddressWatch watch;
  CheckSeen check{7, "http://a/", "500 Internal Server Error", false, false, 1000};
  const std::vector<Notice> down = watch.check_done(check);
  ASSERT_EQ(down.size(), 1u);
  EXPECT_EQ(down[0].row_id, 7u);
  EXPECT_EQ(down[0].url, "http://a/");
  EXPECT_EQ(down[0].status, "500 Internal Server Error");
  EXPECT_EQ(down[0].at_utc, 1000);
  // Ends the first pass, so the unreached check below starts a second pass that reaches no peer.
  watch.pass_done();

  // The fields in order are row, URL, status, passed, peer_unreached and time. Here peer_unreached
  // is true.
  check = {7, "http://a/", "711", false, true, 2000};
  watch.check_done(check);
  const std::vector<Notice> offline = watch.pass_done();
  ASSERT_EQ(offline.size(), 1u);
  EXPECT_EQ(offline[0].url, "");
  EXPECT_EQ(offline[0].status, "711");
  EXPECT_EQ(offline[0].at_utc, 2000);

  // Back at 8500, the held back-up counts 7500 from the first failure at 1000, not from the
  // offline notice at 2000.
  check = {7, "http://a/", "200 OK", true, false, 1000 + 7500};
  const std::vector<Notice> back = watch.check_done(check);
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0].at_utc, 8500);
  ASSERT_EQ(back[0].held.size(), 1u);
  EXPECT_EQ(back[0].held[0].kind, Notice::Kind::kBackUp);
  EXPECT_EQ(back[0].held[0].down_seconds, 7500);
}

// Whatever the checks, the robots hear a consistent story: per address "down" and "back up"
// alternate, starting with "down"; "offline" and "network back" alternate, starting with
// "offline"; nothing per address is said between them. Random scripts with a fixed seed.
class NoticeOrder {
 public:
  // Compares each notice with the story heard so far. A network-back notice replays its held
  // notices through per_address, as if each had been heard on its own.
  void heard(const Notice& notice) {
    switch (notice.kind) {
      case Notice::Kind::kDown:
      case Notice::Kind::kBackUp:
        EXPECT_FALSE(offline_) << "a per-address notice while offline";
        per_address(notice);
        break;
      case Notice::Kind::kOffline:
        EXPECT_FALSE(offline_) << "offline twice";
        offline_ = true;
        break;
      case Notice::Kind::kNetworkBack:
        EXPECT_TRUE(offline_) << "network back without offline";
        offline_ = false;
        for (const Notice& held : notice.held) per_address(held);
        break;
    }
  }

 private:
  // A row missing from down_ counts as up, so its first notice must be kDown. For example, kDown
  // followed by another kDown fails, because the second is not kBackUp while down is already true.
  void per_address(const Notice& notice) {
    bool& down = down_[notice.row_id];
    EXPECT_EQ(notice.kind == Notice::Kind::kBackUp, down) << "row " << notice.row_id;
    down = notice.kind == Notice::Kind::kDown;
  }

  // Row id to whether that row was last told down.
  std::map<std::uint64_t, bool> down_;
  bool offline_ = false;
};

TEST(RobotNoticeTest, RandomChecksTellAConsistentStory) {
  // The fixed seed makes every round repeat exactly: 200 rounds of 40 passes over 1 to 4 rows.
  std::mt19937 random(20261213);
  for (int round = 0; round < 200; ++round) {
    AddressWatch watch;
    NoticeOrder order;
    std::int64_t clock = 0;
    const int rows = 1 + static_cast<int>(random() % 4);
    // Long stretches where this computer is offline make every check unreached.
    bool offline = false;
    for (int pass = 0; pass < 40; ++pass) {
      // About one pass in six switches the offline state, so outages last several passes.
      if (random() % 6 == 0) offline = !offline;
      bool stopped = false;
      for (int row = 1; row <= rows; ++row) {
        CheckSeen check;
        check.row_id = static_cast<std::uint64_t>(row);
        // Each check is 5 s after the one before, across passes too.
        check.at_utc = clock += 5;
        // Verdict 0 passes, 1 fails with an answer, and 2 is unreached. While offline, every check
        // is unreached and none passes.
        const unsigned verdict = random() % 3;
        check.passed = !offline && verdict == 0;
        check.peer_unreached = offline || verdict == 2;
        for (const Notice& notice : watch.check_done(check)) order.heard(notice);
        // Switched off: the pass ends here, abandoned.
        if (random() % 50 == 0) {
          stopped = true;
          break;
        }
      }
      if (stopped) {
        watch.pass_abandoned();
      } else {
        // No witness, one that answers whenever this computer is online, or one that
        // answers at random (a flaky host).
        const AskWitnesses ask = [&, mode = round % 3] {
          if (mode == 1) return offline ? WitnessAnswer::kSilent : WitnessAnswer::kAnswered;
          return random() % 2 ? WitnessAnswer::kSilent : WitnessAnswer::kAnswered;
        };
        // Round numbers divisible by 3 pass an empty AskWitnesses, which means no witness is
        // configured.
        for (const Notice& notice : watch.pass_done(round % 3 ? ask : AskWitnesses()))
          order.heard(notice);
      }
      // Stops at the first failed expectation, so one fault does not repeat for every later pass
      // and round.
      if (::testing::Test::HasFailure()) return;
    }
  }
}

// Mail scripts: "a-*" is a failure the shared counter alerts for, "a-" one it does not.
struct MailCase {
  // Each case fixes per_address and notify_recovery for all of its checks.
  const char* name;
  bool per_address;
  bool notify_recovery;
  const char* steps;
  const char* expected;
};

// "|" ends the pass and adds no token. Each other step adds " alert" and/or " recovery(n)" after
// itself, according to the decision its check returned.
std::string mail_transcript(const MailCase& c) {
  MailWatch watch;
  Script script(c.steps);
  std::string transcript;
  std::string step;
  while (script.steps >> step) {
    transcript += (transcript.empty() ? "" : " ") + step;
    if (step == "|") {
      watch.pass_done();
      continue;
    }
    // The size test keeps a plain "a-" from reading a third character. Only "-*" steps report an
    // alert from the shared counter.
    const bool shared_alert = step.size() > 2 && step[2] == '*';
    const MailDecision decision =
        watch.check_done(script.check(step), shared_alert, c.per_address, c.notify_recovery);
    if (decision.alert) transcript += " alert";
    // In "a- | a-* | a+ |", a fails at 10, alerts at 20 and passes at 30. The decision says
    // recovery(20), timed from the first failure and not from the alert.
    if (decision.recovery) transcript += " recovery(" + std::to_string(decision.down_seconds) + ")";
  }
  return transcript;
}

class MailDecisionTest : public ::testing::TestWithParam<MailCase> {};

TEST_P(MailDecisionTest, AlertsAndRecoveries) {
  EXPECT_EQ(mail_transcript(GetParam()), GetParam().expected);
}

// The expectations also show that a recovery follows only an address an alert named. A "b-" that
// never alerted gets nothing when it passes.
INSTANTIATE_TEST_SUITE_P(
    Scripts, MailDecisionTest,
    ::testing::Values(
        MailCase{"shared counter decides as it always has", false, false,
                 "a+ b+ | a-* b+ | a-* b+ | a- b- |",
                 "a+ b+ | a-* alert b+ | a-* alert b+ | a- b- |"},
        MailCase{"per address: one alert while it stays down, whatever the counter", true,
                 false, "a+ b+ | a-* b+ | a-* b+ | a- b+ |",
                 "a+ b+ | a-* alert b+ | a-* b+ | a- b+ |"},
        MailCase{"per address alerts a first check down and each address of its own", true,
                 false, "a- b- |", "a- alert b- alert |"},
        MailCase{"per address alerts again after a recovery", true, false, "a- | a+ | a- |",
                 "a- alert | a+ | a- alert |"},
        MailCase{"recovery after a per-address alert, timed from the first failure", true, true,
                 "a+ | a- | a- | a+ |", "a+ | a- alert | a- | a+ recovery(20) |"},
        MailCase{"recovery after a shared alert that came late in the outage", false, true,
                 "a- | a-* | a+ |", "a- | a-* alert | a+ recovery(20) |"},
        MailCase{"no recovery for an address the mail never named", false, true,
                 "a-* b- | a+ b+ |", "a-* alert b- | a+ recovery(20) b+ |"},
        MailCase{"no recovery unless asked", true, false, "a- | a+ |", "a- alert | a+ |"},
        MailCase{"a passing address never has a recovery", true, true, "a+ | a+ |",
                 "a+ | a+ |"}),
    CaseName());

}  // namespace
}  // namespace brimlow
