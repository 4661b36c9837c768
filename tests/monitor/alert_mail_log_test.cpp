// Every alert's outcome in the alert log, through the scripted relay: sent (relay and
// recipients), failed at which step with which code, the network failure, and an account
// that cannot be used. The window stays silent, and no form of the password reaches the log.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "mail/mail_account_file.h"
#include "mail/smtp_encoding.h"
#include "mail/smtp_steps.h"
#include "monitor/alert_mail.h"
#include "notify/alert_log.h"
#include "platform/private_files.h"
#include "tests/mail/scripted_smtp_peer.h"
#include "tests/monitor/relay_account.h"
#include "tests/support/case_name.h"
#include "tests/support/fake_runtime.h"
#include "tests/support/stop_soon.h"

namespace brimlow {
namespace {

using testing_support::CaseName;
using testing_support::FakeRuntime;
using testing_support::ScriptedSmtpPeer;

const Text kSender = "ops@brimlow.test";
const Text kPassword = "s3cret!pw";

MailAccount test_account(int port) {
  return testing_support::relay_account(port, kSender, kPassword);
}

// Every form of the password a login puts on the wire, and the password itself.
std::vector<std::string> password_forms() {
  std::string plain;
  plain += '\0';
  plain += kSender;
  plain += '\0';
  plain += kPassword;
  return {kPassword, base64_encode(kPassword), base64_encode(plain)};
}

class AlertLogFixture {
 protected:
  std::string log_path() const { return dir_.file("state/brimlow/brimlow.log"); }
  std::string log_text() const {
    std::ifstream in(log_path(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // The one line the log holds, without the time in front and the line feed.
  std::string only_line() const {
    const std::string text = log_text();
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    const std::size_t start = text.find("  ");
    return start == std::string::npos ? text : text.substr(start + 2, text.size() - start - 3);
  }
  void expect_no_password_in_log() const {
    const std::string text = log_text();
    for (const std::string& form : password_forms()) {
      EXPECT_EQ(text.find(form), std::string::npos) << form << " in " << text;
    }
  }

  testing_support::TempDir dir_;
  FakeRuntime runtime_;
  SmtpConnection connection_;
};

struct OutcomeCase {
  const char* name;
  std::vector<std::string> script;
  std::string line;  // with {relay} for 127.0.0.1:<port>
};

class AlertOutcomeTest : public AlertLogFixture, public ::testing::TestWithParam<OutcomeCase> {};

TEST_P(AlertOutcomeTest, LeavesOneLineAndNoPassword) {
  const OutcomeCase& c = GetParam();
  ScriptedSmtpPeer peer(c.script);
  runtime_.set_control_text(Control::编辑框_邮箱, "me@home.test");
  AlertMailer mailer(mailbox_in(runtime_), connection_, test_account(peer.port()), AlertLog(log_path()));
  mailer.send_alert("http://down.test/", "500 Internal Server Error");

  std::string expected = c.line;
  const std::string relay = "127.0.0.1:" + std::to_string(peer.port());
  for (std::size_t at = expected.find("{relay}"); at != std::string::npos;
       at = expected.find("{relay}")) {
    expected.replace(at, 7, relay);
  }
  EXPECT_EQ(only_line(), expected);
  expect_no_password_in_log();
  EXPECT_TRUE(runtime_.messages().empty());  // the window stays silent at alert time
}

// The program closing while the relay keeps the alert waiting (before the greeting, or
// after the login): the log says the alert went no further because the program ended,
// never that the relay failed it.
class AlertCutShortTest : public AlertLogFixture, public ::testing::Test {};

TEST_F(AlertCutShortTest, ByTheProgramsEndItIsNotSentNeverFailed) {
  for (const std::vector<std::string>& script :
       {std::vector<std::string>{ScriptedSmtpPeer::kSilent},
        std::vector<std::string>{"220 relay ready\r\n", "250-relay\r\n250 AUTH LOGIN\r\n",
                                 "334 VXNlcm5hbWU6\r\n", "334 UGFzc3dvcmQ6\r\n",
                                 "235 accepted\r\n", ScriptedSmtpPeer::kSilent}}) {
    std::filesystem::remove(log_path());
    ScriptedSmtpPeer peer(script);
    AlertMailer mailer(mailbox_in(runtime_), connection_, test_account(peer.port()),
                       AlertLog(log_path()));
    const testing_support::StopSoon stop;
    mailer.send_alert("http://down.test/", "500 Internal Server Error", stop.token());
    EXPECT_LT(stop.elapsed(), testing_support::kStoppedWithin);
    EXPECT_EQ(only_line(),
              "alert for http://down.test/ not sent: the program ended while it was being sent");
  }
}

const char* const kGreeting = "220 relay ready\r\n";
const char* const kLoginOffered = "250-relay\r\n250 AUTH LOGIN\r\n";
const char* const kAskUser = "334 VXNlcm5hbWU6\r\n";
const char* const kAskPassword = "334 UGFzc3dvcmQ6\r\n";
const char* const kLoggedIn = "235 accepted\r\n";
// A relay that quotes the line it refuses: here the password's base64 line.
const std::string kQuotingRefusal = std::string(1, ScriptedSmtpPeer::kEcho) + "535 5.7.8 refused ";

// One alert that goes out: login, sender, the mailbox and the two copies, the message.
std::vector<std::string> sent_script() {
  return {kGreeting,    kLoginOffered, kAskUser,      kAskPassword,     kLoggedIn,
          "250 ok\r\n", "250 ok\r\n",  "250 ok\r\n",  "250 ok\r\n",     "354 go on\r\n",
          "250 queued\r\n"};
}

INSTANTIATE_TEST_SUITE_P(
    Relays, AlertOutcomeTest,
    ::testing::Values(
        OutcomeCase{"sent", sent_script(),
                    "alert for http://down.test/ sent through {relay} to me@home.test, copies to "
                    "ops@brimlow.test"},
        OutcomeCase{"login refused quoting the password",
                    {kGreeting, kLoginOffered, kAskUser, kAskPassword, kQuotingRefusal},
                    "alert for http://down.test/ failed through {relay} at AUTH LOGIN: 535 [text "
                    "not shown: login]"},
        OutcomeCase{"plain login refused quoting it",
                    {kGreeting, "250-relay\r\n250 AUTH PLAIN\r\n", "334 \r\n", kQuotingRefusal},
                    "alert for http://down.test/ failed through {relay} at AUTH PLAIN: 535 [text "
                    "not shown: login]"},
        OutcomeCase{"mailbox refused",
                    {kGreeting, kLoginOffered, kAskUser, kAskPassword, kLoggedIn, "250 ok\r\n",
                     "550 5.1.1 no such mailbox\r\n", "250 reset\r\n"},
                    "alert for http://down.test/ failed through {relay} at RCPT TO: 550 5.1.1 no "
                    "such mailbox"},
        OutcomeCase{"message refused",
                    {kGreeting, kLoginOffered, kAskUser, kAskPassword, kLoggedIn, "250 ok\r\n",
                     "250 ok\r\n", "250 ok\r\n", "250 ok\r\n", "354 go on\r\n",
                     "554 5.7.1 spam\r\n", "250 reset\r\n"},
                    "alert for http://down.test/ failed through {relay} at message content: 554 "
                    "5.7.1 spam"},
        OutcomeCase{"greeting refused",
                    {"554 5.3.2 busy\r\n"},
                    "alert for http://down.test/ failed through {relay} at connect to {relay}: "
                    "554 5.3.2 busy"},
        OutcomeCase{"hung up at the sender",
                    {kGreeting, kLoginOffered, kAskUser, kAskPassword, kLoggedIn,
                     ScriptedSmtpPeer::kHangUp},
                    "alert for http://down.test/ failed through {relay} at MAIL FROM: (no reply) "
                    "time-out: the server closed the connection"}),
    CaseName());

class AlertLogTest : public AlertLogFixture, public ::testing::Test {};

TEST_F(AlertLogTest, AnUnreachableRelayIsLoggedAsNoConnection) {
  int port = 0;
  { ScriptedSmtpPeer closed({}); port = closed.port(); }
  AlertMailer mailer(mailbox_in(runtime_), connection_, test_account(port), AlertLog(log_path()));
  mailer.send_alert("http://down.test/", "x");
  const std::string relay = "127.0.0.1:" + std::to_string(port);
  EXPECT_EQ(only_line(), "alert for http://down.test/ failed through " + relay + " at connect to " +
                             relay + ": " + kNoConnectionReason);
}

TEST_F(AlertLogTest, AFailedHandshakeIsLoggedAsTheTlsFailure) {
  // An account for TLS from the first byte, and a relay that greets in plain text.
  ScriptedSmtpPeer peer({kGreeting});
  MailAccount account = test_account(peer.port());
  account.tls_mode = SmtpTlsMode::kTls;
  AlertMailer mailer(mailbox_in(runtime_), connection_, account, AlertLog(log_path()));
  mailer.send_alert("http://down.test/", "x");
  const std::string line = only_line();
  const std::string expected = "alert for http://down.test/ failed through 127.0.0.1:" +
                               std::to_string(peer.port()) + " at TLS handshake: ";
  EXPECT_EQ(line.rfind(expected, 0), 0u) << line;
  EXPECT_GT(line.size(), expected.size()) << line;  // the TLS library's reason follows
}

TEST_F(AlertLogTest, TheLastAlertsQuitIsNotTheNextAlertsFailure) {
  // The first alert leaves its connection open; the second ends it, then its greeting is
  // refused: that refusal is what the second line names.
  std::vector<std::string> script = sent_script();
  script.insert(script.end(), {"221 bye\r\n", "421 4.3.2 closing\r\n"});
  ScriptedSmtpPeer peer(script);
  runtime_.set_control_text(Control::编辑框_邮箱, "me@home.test");
  AlertMailer mailer(mailbox_in(runtime_), connection_, test_account(peer.port()), AlertLog(log_path()));
  mailer.send_alert("http://first.test/", "x");
  mailer.send_alert("http://second.test/", "x");
  const std::string text = log_text();
  const std::string relay = "127.0.0.1:" + std::to_string(peer.port());
  EXPECT_NE(text.find("  alert for http://first.test/ sent through "), std::string::npos) << text;
  EXPECT_NE(text.find("  alert for http://second.test/ failed through " + relay +
                      " at connect to " + relay + ": 421 4.3.2 closing\n"),
            std::string::npos)
      << text;
}

TEST_F(AlertLogTest, ALogThatCannotBeWrittenNeverStopsTheAlert) {
  // The log's folder cannot be made: a file stands where it would go.
  const std::string blocker = dir_.file("state");
  std::ofstream(blocker) << "a file, not a folder\n";
  ScriptedSmtpPeer peer(sent_script());
  runtime_.set_control_text(Control::编辑框_邮箱, "me@home.test");
  AlertMailer mailer(mailbox_in(runtime_), connection_, test_account(peer.port()),
                     AlertLog(blocker + "/brimlow/brimlow.log"));
  mailer.send_alert("http://down.test/", "x");
  const std::vector<std::string> lines = peer.wait_for_lines(11);
  ASSERT_GE(lines.size(), 11u);
  EXPECT_EQ(lines[9], "DATA");
  EXPECT_TRUE(runtime_.messages().empty());
}

// An account file that cannot be used, and a failing password command: nothing goes out,
// and every alert's line says which file and why ("exit 4" is the same on both shells).
TEST_F(AlertLogTest, AnAccountThatCannotBeUsedIsLoggedAtEveryAlert) {
  struct Case {
    const char* name;
    const char* last_line;
    const char* reason;
  };
  const Case cases[] = {
      {"misspelt key", "pasword = pw\n", ": line 5: unknown key 'pasword'"},
      {"failing command", "password_command = exit 4\n",
       ": the password command gave no password: "},
  };
  ScriptedSmtpPeer peer({kGreeting});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(log_path());
    const std::string file = dir_.file("mail.conf");
    ASSERT_EQ(write_private_file(file, "host = 127.0.0.1\nport = " + std::to_string(peer.port()) +
                                           "\ntls = off\nsender = " + kSender + "\n" +
                                           c.last_line),
              "");
    AlertMailer mailer(mailbox_in(runtime_), connection_,
                       MailAccountSource(test_account(peer.port()), {file}, {}),
                       AlertLog(log_path()));
    mailer.send_alert("http://down.test/", "x");
    mailer.send_alert("http://down.test/", "x");
    const std::string text = log_text();
    const std::string line = "  alert for http://down.test/ not sent: mail account file " + file +
                             c.reason;
    std::size_t found = 0;
    for (std::size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) {
      ++found;
    }
    EXPECT_EQ(found, 2u) << text;
  }
  EXPECT_EQ(peer.lines().size(), 0u);  // nothing went to the relay
}

}  // namespace
}  // namespace brimlow
