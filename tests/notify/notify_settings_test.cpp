// The notices' keys of the settings file: a table of files and what they set, where a bad
// value keeps its key's default and the problem names the file, the line and why; and the
// file found at the settings places, under the privacy rules.

#include "notify/notify_settings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mail/settings_file.h"
#include "platform/private_files.h"
#include "tests/mail/account_folders.h"
#include "tests/support/case_name.h"

namespace brimlow {
namespace {

// Only text here: parse_notify_settings is handed the contents beside it and must name it at the
// head of every problem, so this path need not exist.
const std::string kPath = "/home/li/.config/brimlow/brimlow.conf";

// A file's text, the settings it must yield, and the fragments its problem text must contain.
struct SettingsCase {
  const char* name;
  std::string text;
  NotifySettings expected;
  std::vector<std::string> problems;  // each in `problem`; none: no problem
};

void PrintTo(const SettingsCase& c, std::ostream* out) { *out << c.name; }

// A default-constructed NotifySettings is the reference for every default. The case for the
// defaults written out pins it to notify_recovery no, shared mail alerts and cert_warn_days
// 21,7,1.
NotifySettings defaults() { return {}; }

// Starts from the defaults and applies one change, so each case states only what its file should
// alter.
NotifySettings with(const std::function<void(NotifySettings&)>& change) {
  NotifySettings settings;
  change(settings);
  return settings;
}

// An empty secret stands for a robot configured without one.
RobotTarget robot(RobotKind kind, std::string webhook, std::string secret = {}) {
  RobotTarget target;
  target.kind = kind;
  target.webhook = std::move(webhook);
  target.secret = std::move(secret);
  return target;
}

// Compares field by field. The size check is an ASSERT, so a count mismatch returns from this
// helper before the loop indexes past the shorter list. The streamed index tells which robot
// differed.
void expect_settings(const NotifySettings& got, const NotifySettings& expected) {
  ASSERT_EQ(got.robots.size(), expected.robots.size());
  for (std::size_t i = 0; i < got.robots.size(); ++i) {
    EXPECT_EQ(got.robots[i].kind, expected.robots[i].kind) << i;
    EXPECT_EQ(got.robots[i].webhook, expected.robots[i].webhook) << i;
    EXPECT_EQ(got.robots[i].secret, expected.robots[i].secret) << i;
  }
  EXPECT_EQ(got.robot_keyword, expected.robot_keyword);
  EXPECT_EQ(got.notify_recovery, expected.notify_recovery);
  EXPECT_EQ(got.mail_per_address, expected.mail_per_address);
  EXPECT_EQ(got.cert_warn_days, expected.cert_warn_days);
  EXPECT_EQ(got.parallel_checks, expected.parallel_checks);
}

class NotifySettingsParseTest : public ::testing::TestWithParam<SettingsCase> {};

// Settings are checked even when problems are expected; this is how each case shows that a bad
// value keeps its key's default while other keys still apply.
TEST_P(NotifySettingsParseTest, SetsWhatIsGoodAndKeepsTheDefaultForWhatIsNot) {
  const SettingsCase& c = GetParam();
  const NotifySettingsRead read = parse_notify_settings(c.text, kPath);
  expect_settings(read.settings, c.expected);
  if (c.problems.empty()) {
    EXPECT_EQ(read.problem, "");
    return;
  }
  // rfind from 0 is a prefix test: the problem must start with the file's path. The fragments may
  // then appear anywhere after it.
  EXPECT_EQ(read.problem.rfind("settings file " + kPath + ": ", 0), 0u) << read.problem;
  // Fragments are substrings, not whole messages, so several problems in one file can each be
  // found; the last case shows them joined with a semicolon.
  for (const std::string& problem : c.problems) {
    EXPECT_NE(read.problem.find(problem), std::string::npos) << read.problem;
  }
}

// Mail account keys share the file. They must raise no unknown-key problem and set nothing among
// the notice settings.
const std::string kAccount =
    "host = smtp.example.org\nport = 465\ntls = tls\nsender = me@example.org\npassword = pw\n";

// Cases cover every key set, robots given in any order, bad values each keeping their own default,
// a key given twice where the first counts, unknown keys and lines without "=".
INSTANTIATE_TEST_SUITE_P(
    Files, NotifySettingsParseTest,
    ::testing::Values(
        SettingsCase{"empty", "", defaults(), {}},
        SettingsCase{"a mail account only", kAccount, defaults(), {}},
        SettingsCase{
            "every key",
            kAccount +
                "wecom_webhook = https://qyapi.weixin.qq.com/cgi-bin/webhook/send?key=abc-1\n"
                "dingtalk_webhook = https://oapi.dingtalk.com/robot/send?access_token=t0\n"
                "dingtalk_secret = SEC0123abc\n"
                "feishu_webhook = https://open.feishu.cn/open-apis/bot/v2/hook/h1\n"
                "feishu_secret = fs+/=\n"
                "robot_keyword =  网站 监控 \n"
                "notify_recovery = yes\nmail_alerts = per_address\ncert_warn_days = 30, 7,14\n"
                "parallel_checks = 64\n",
            with([](NotifySettings& s) {
              // The robots come out as WeCom, DingTalk, Feishu, each with its secret where one was
              // given. The secret is taken as written, including +, / and =.
              s.robots = {
                  robot(RobotKind::kWeCom,
                        "https://qyapi.weixin.qq.com/cgi-bin/webhook/send?key=abc-1"),
                  robot(RobotKind::kDingTalk, "https://oapi.dingtalk.com/robot/send?access_token=t0",
                        "SEC0123abc"),
                  robot(RobotKind::kFeishu, "https://open.feishu.cn/open-apis/bot/v2/hook/h1",
                        "fs+/=")};
              // Blanks around the value are dropped; the one inside is kept.
              s.robot_keyword = "网站 监控";
              s.notify_recovery = true;
              s.mail_per_address = true;
              // Thresholds are sorted from the largest down, and blanks after commas are allowed:
              // "30, 7,14" becomes 30, 14, 7.
              s.cert_warn_days = {30, 14, 7};
              s.parallel_checks = 64;
            }),
            {}},
        SettingsCase{"the robots in their fixed order, whatever the file's",
                     "feishu_webhook = https://f.test/h\ndingtalk_webhook = https://d.test/r\n"
                     "wecom_webhook = 693a91f6-7xxx\n",
                     with([](NotifySettings& s) {
                       s.robots = {robot(RobotKind::kWeCom, "693a91f6-7xxx"),
                                   robot(RobotKind::kDingTalk, "https://d.test/r"),
                                   robot(RobotKind::kFeishu, "https://f.test/h")};
                     }),
                     {}},
        SettingsCase{"the defaults written out", "notify_recovery = no\nmail_alerts = shared\n"
                                                 "cert_warn_days = 21,7,1\n",
                     defaults(), {}},
        SettingsCase{"warnings off", "cert_warn_days = off\n",
                     with([](NotifySettings& s) { s.cert_warn_days.clear(); }), {}},
        SettingsCase{"one threshold, repeated", "cert_warn_days = 5,5\n",
                     with([](NotifySettings& s) { s.cert_warn_days = {5}; }), {}},
        // Each bad value keeps its key's default; the others still count.
        SettingsCase{"a plain-text webhook", "dingtalk_webhook = http://d.test/r\n"
                                             "notify_recovery = yes\n",
                     with([](NotifySettings& s) { s.notify_recovery = true; }),
                     {"line 1: dingtalk_webhook must be an https:// address",
                      "the default stays"}},
        SettingsCase{"a WeCom address in plain text", "wecom_webhook = http://q.test/?key=1\n",
                     defaults(), {"line 1: wecom_webhook must be an https:// address"}},
        SettingsCase{"a WeCom key with a blank", "wecom_webhook = abc def\n", defaults(),
                     {"wecom_webhook must be the robot's https:// address or only its key"}},
        SettingsCase{"an address without a host", "feishu_webhook = https://\n", defaults(),
                     {"feishu_webhook must be a whole https:// address"}},
        SettingsCase{"a secret without its robot", "dingtalk_secret = SEC1\n", defaults(),
                     {"dingtalk_secret without dingtalk_webhook"}},
        SettingsCase{"a secret with a blank", "feishu_webhook = https://f.test/h\n"
                                              "feishu_secret = a b\n",
                     with([](NotifySettings& s) {
                       // The bad secret is dropped but its robot stays, now without a secret.
                       s.robots = {robot(RobotKind::kFeishu, "https://f.test/h")};
                     }),
                     {"line 2: feishu_secret must be the secret"}},
        SettingsCase{"notify_recovery neither yes nor no", "notify_recovery = true\n", defaults(),
                     {"line 1: notify_recovery 'true' must be yes or no"}},
        SettingsCase{"mail_alerts misspelt", "mail_alerts = per-address\n", defaults(),
                     {"line 1: mail_alerts 'per-address' must be per_address or shared"}},
        SettingsCase{"parallel_checks: zero", "parallel_checks = 0\n", defaults(),
                     {"line 1: parallel_checks '0' must be a whole number from 1 to 64"}},
        SettingsCase{"parallel_checks: too many", "parallel_checks = 65\n", defaults(),
                     {"parallel_checks '65'"}},
        SettingsCase{"parallel_checks: not a number", "parallel_checks = 8x\n", defaults(),
                     {"parallel_checks '8x'"}},
        SettingsCase{"cert_warn_days: zero", "cert_warn_days = 7,0\n", defaults(),
                     {"line 1: cert_warn_days '7,0' must be off or whole days"}},
        SettingsCase{"cert_warn_days: negative", "cert_warn_days = -1\n", defaults(),
                     {"cert_warn_days '-1'"}},
        SettingsCase{"cert_warn_days: fraction", "cert_warn_days = 1.5\n", defaults(),
                     {"cert_warn_days '1.5'"}},
        SettingsCase{"cert_warn_days: empty item", "cert_warn_days = 21,,1\n", defaults(),
                     {"cert_warn_days '21,,1'"}},
        SettingsCase{"cert_warn_days: too far", "cert_warn_days = 99999\n", defaults(),
                     {"cert_warn_days '99999'"}},
        SettingsCase{"a keyword that is not UTF-8", "robot_keyword = \xB1\xE0\n", defaults(),
                     {"line 1: robot_keyword is not UTF-8 text"}},
        SettingsCase{"a missing value", "notify_recovery =\n", defaults(),
                     {"line 1: missing value for 'notify_recovery'"}},
        SettingsCase{"a key twice: the first counts", "cert_warn_days = 3\ncert_warn_days = 9\n",
                     with([](NotifySettings& s) { s.cert_warn_days = {3}; }),
                     {"line 2: 'cert_warn_days' given a second time; line 1 holds the one"}},
        SettingsCase{"an unknown key and a line without '='",
                     "notify_recovery = yes\nnotify_recovry = no\nwecom\n",
                     with([](NotifySettings& s) { s.notify_recovery = true; }),
                     {"line 2: unknown key 'notify_recovry'", "line 3: expected \"key = value\""}},
        SettingsCase{"several problems, each named",
                     "mail_alerts = all\nnotify_recovery = yes\ncert_warn_days = soon\n",
                     with([](NotifySettings& s) { s.notify_recovery = true; }),
                     {"line 1: mail_alerts 'all'", "; line 3: cert_warn_days 'soon'"}}),
    testing_support::CaseName());

// The file is found as the mail account's is, and kept to the same privacy rules.
using NotifySettingsFilesTest = testing_support::AccountFolders;

// No file at any of the places is not a fault: the defaults and an empty problem.
TEST_F(NotifySettingsFilesTest, NoFileGivesTheDefaultsWithoutAProblem) {
  const NotifySettingsRead read = read_notify_settings(places());
  expect_settings(read.settings, defaults());
  EXPECT_EQ(read.problem, "");
}

// user() is the earlier place and user_settings() the newer one.
TEST_F(NotifySettingsFilesTest, TheEarlierFileCountsOnlyWhereTheNewOneIsAbsent) {
  write(user(), "notify_recovery = yes\n");
  EXPECT_TRUE(read_notify_settings(places()).settings.notify_recovery);
  // Once the newer file exists the earlier one is not read at all, so its notify_recovery yes is
  // lost even though the newer file does not set that key.
  write(user_settings(), "cert_warn_days = off\nbad line\n");
  const NotifySettingsRead read = read_notify_settings(places());
  EXPECT_FALSE(read.settings.notify_recovery);
  // The good line before the bad one still applies: warnings are off.
  EXPECT_TRUE(read.settings.cert_warn_days.empty());
  // The problem names the newer file and the bad line's number, 2.
  EXPECT_EQ(read.problem.rfind("settings file " + user_settings() + ": line 2:", 0), 0u)
      << read.problem;
}

}  // namespace
}  // namespace brimlow
