#include "monitor/alert_mail.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "base/codepage.h"
#include "base/text_ops.h"
#include "mail/alert_message.h"
#include "mail/smtp_encoding.h"
#include "tests/mail/scripted_smtp_peer.h"
#include "tests/monitor/relay_account.h"
#include "tests/support/case_name.h"
#include "tests/support/fake_runtime.h"

namespace brimlow {
namespace {

using testing_support::FakeRuntime;
using testing_support::ScriptedSmtpPeer;

MailAccount test_account(int port) {
  return testing_support::relay_account(port, "ops@brimlow.test", "s3cret!");
}

std::vector<std::string> one_alert_script() {
  return {"220 relay ready\r\n",
          "250-relay\r\n250 AUTH LOGIN PLAIN\r\n",
          "334 VXNlcm5hbWU6\r\n",
          "334 UGFzc3dvcmQ6\r\n",
          "235 accepted\r\n",
          "250 sender ok\r\n",
          "250 rcpt ok\r\n",
          "250 rcpt ok\r\n",
          "250 rcpt ok\r\n",
          "354 go on\r\n",
          "250 queued\r\n"};
}

TEST(AlertMailerTest, LogsInAndSendsToTheTypedMailboxWithCopiesToTheAccount) {
  ScriptedSmtpPeer peer(one_alert_script(), /*repeat_script=*/true);
  const MailAccount account = test_account(peer.port());
  FakeRuntime runtime;
  runtime.set_control_text(Control::编辑框_邮箱, "me@home.test");
  SmtpConnection connection;
  AlertMailer mailer(runtime, connection, account);

  mailer.send_alert("http://down.test/", "500 Internal Server Error");
  std::vector<std::string> lines = peer.wait_for_lines(11);
  ASSERT_GE(lines.size(), 11u);
  EXPECT_EQ(lines[0], ScriptedSmtpPeer::kConnected);
  EXPECT_EQ(lines[1].rfind("EHLO ", 0), 0u);
  EXPECT_EQ(lines[2], "AUTH LOGIN");
  EXPECT_EQ(lines[3], base64_encode(account.sender));
  EXPECT_EQ(lines[4], base64_encode("s3cret!"));
  EXPECT_EQ(lines[5], "MAIL FROM:<ops@brimlow.test>");
  EXPECT_EQ(lines[6], "RCPT TO:<me@home.test>");
  EXPECT_EQ(lines[7], "RCPT TO:<ops@brimlow.test>");  // Cc
  EXPECT_EQ(lines[8], "RCPT TO:<ops@brimlow.test>");  // Bcc
  EXPECT_EQ(lines[9], "DATA");
  const std::string& data = lines[10];  // every byte up to the final dot
  EXPECT_NE(data.find("From: ops@brimlow.test\r\n"), std::string::npos) << data;
  EXPECT_NE(data.find("To: me@home.test\r\n"), std::string::npos) << data;
  EXPECT_NE(data.find("Cc: ops@brimlow.test\r\n"), std::string::npos) << data;
  EXPECT_EQ(data.find("Bcc"), std::string::npos) << data;
  // The body travels as base64 lines of the card.
  const Text expected_body =
      base64_lines(alert_body(account, "http://down.test/", "500 Internal Server Error"));
  EXPECT_NE(data.find(expected_body), std::string::npos);

  // The connection stays open; the next alert ends it with QUIT before connecting again.
  mailer.send_alert("http://down.test/", "500 Internal Server Error");
  lines = peer.wait_for_lines(13);
  ASSERT_GE(lines.size(), 13u);
  EXPECT_EQ(lines[11], "QUIT");
  EXPECT_EQ(lines[12], ScriptedSmtpPeer::kConnected);
}

TEST(AlertMailerTest, ARefusedMailboxResetsAndSendsNoData) {
  // The placeholder "邮箱" is refused as a recipient: the client resets, nothing goes out.
  ScriptedSmtpPeer peer({"220 relay ready\r\n", "250-relay\r\n250 AUTH LOGIN\r\n",
                         "334 VXNlcm5hbWU6\r\n", "334 UGFzc3dvcmQ6\r\n", "235 accepted\r\n",
                         "250 sender ok\r\n", "550 no such mailbox\r\n", "250 reset\r\n"});
  FakeRuntime runtime;  // 编辑框_邮箱 still shows its placeholder
  SmtpConnection connection;
  AlertMailer mailer(runtime, connection, test_account(peer.port()));
  mailer.send_alert("http://down.test/", "x");
  const std::vector<std::string> lines = peer.wait_for_lines(8);
  ASSERT_GE(lines.size(), 8u);
  EXPECT_EQ(lines[6], "RCPT TO:<" + gbk(u"邮箱") + ">");
  EXPECT_EQ(lines[7], "RSET");
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "DATA"), 0);
}

TEST(AlertMailerTest, AnAccountBuiltForStartTlsNeverLogsInWithoutIt) {
  // The relay offers AUTH but no STARTTLS: the account's choice forbids the plain login.
  ScriptedSmtpPeer peer({"220 relay ready\r\n", "250-relay\r\n250 AUTH LOGIN\r\n",
                         "334 VXNlcm5hbWU6\r\n", "334 UGFzc3dvcmQ6\r\n", "235 accepted\r\n"});
  FakeRuntime runtime;
  runtime.set_control_text(Control::编辑框_邮箱, "me@home.test");
  SmtpConnection connection;
  connection.test_host_name = "brimlow-test-host";  // whatever this machine is called
  MailAccount account = test_account(peer.port());
  account.tls_mode = SmtpTlsMode::kStartTls;
  AlertMailer mailer(runtime, connection, account);
  mailer.send_alert("http://down.test/", "x");
  const std::vector<std::string> lines = peer.wait_for_lines(3);
  EXPECT_EQ(lines, (std::vector<std::string>{ScriptedSmtpPeer::kConnected,
                                             "EHLO brimlow-test-host", "QUIT"}));
  EXPECT_FALSE(connection.connected);
}

TEST(AlertMailerTest, AnUnreachableRelayIsSilent) {
  // A port nobody listens on: the login fails and nothing else happens.
  int port = 0;
  { ScriptedSmtpPeer closed({}); port = closed.port(); }
  FakeRuntime runtime;
  SmtpConnection connection;
  AlertMailer mailer(runtime, connection, test_account(port));
  mailer.send_alert("http://down.test/", "x");
  EXPECT_FALSE(connection.connected);
  EXPECT_TRUE(runtime.messages().empty());
}

// A runtime whose pump notes when it ran and may run a scripted action (a user's close
// of the window, say) once the relay has been reached.
class PumpWatchingRuntime : public FakeRuntime {
 public:
  using Clock = std::chrono::steady_clock;
  void pump_pending_events() override {
    runs.push_back(Clock::now());
    FakeRuntime::pump_pending_events();
    if (on_pump) on_pump();
  }
  Clock::duration longest_gap(Clock::time_point from, Clock::time_point to) const {
    Clock::duration longest{};
    for (const Clock::time_point run : runs) {
      longest = std::max(longest, run - from);
      from = run;
    }
    return std::max(longest, to - from);
  }
  std::vector<Clock::time_point> runs;
  std::function<void()> on_pump;
};

// A relay that accepts and never greets: the window's events keep flowing for the whole
// alert, which still gives up at the reply time-out (plus the QUIT's own wait).
TEST(AlertMailerTest, TheWindowKeepsAnsweringWhileASilentRelayIsWaitedOn) {
  ScriptedSmtpPeer peer({ScriptedSmtpPeer::kSilent});
  PumpWatchingRuntime runtime;
  SmtpConnection connection;
  AlertMailer mailer(runtime, connection, test_account(peer.port()));
  const auto started = PumpWatchingRuntime::Clock::now();
  mailer.send_alert("http://down.test/", "x");
  const auto ended = PumpWatchingRuntime::Clock::now();
  EXPECT_GE(ended - started, std::chrono::milliseconds(2000));  // the default time-out
  EXPECT_LT(runtime.longest_gap(started, ended), std::chrono::milliseconds(100));
  EXPECT_FALSE(connection.connected);
  EXPECT_FALSE(connection.socket.is_open());
}

// Closing the window during an alert: the close handler's exit clean-up drops the relay's
// connection from inside the wait, and the alert comes back at once.
TEST(AlertMailerTest, ClosingTheWindowDuringAnAlertEndsItAtOnce) {
  ScriptedSmtpPeer peer({ScriptedSmtpPeer::kSilent, ScriptedSmtpPeer::kSilent});
  PumpWatchingRuntime runtime;
  SmtpConnection connection;
  runtime.register_exit_cleanup([&connection] { smtp_close_at_exit(connection); });
  runtime.on_pump = [&] {
    if (connection.connected && !runtime.ended()) runtime.end_program(0);
  };
  AlertMailer mailer(runtime, connection, test_account(peer.port()));
  const auto started = std::chrono::steady_clock::now();
  mailer.send_alert("http://down.test/", "x");
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1000));
  EXPECT_EQ(runtime.exit_codes(), std::vector<int>{0});
  EXPECT_EQ(peer.wait_for_lines(2),
            (std::vector<std::string>{ScriptedSmtpPeer::kConnected, "QUIT"}));
  EXPECT_FALSE(connection.socket.is_open());
}

// A box opened from the window while an alert waits on the relay: its own loop holds the
// wait for longer than the reply time-out, and the relay answers meanwhile. The wait reads
// what arrived when the box closes, so the alert still goes out whole.
struct BoxDuringAlertCase {
  const char* name;
  // The box opens at the first pump after the relay has received this many lines, so it
  // holds the wait for the reply to that line or to the next one.
  std::size_t lines_received;
};

void PrintTo(const BoxDuringAlertCase& c, std::ostream* out) { *out << c.name; }

class BoxDuringAlertTest : public ::testing::TestWithParam<BoxDuringAlertCase> {};

TEST_P(BoxDuringAlertTest, TheAlertStillGoesOutWhole) {
  ScriptedSmtpPeer peer(one_alert_script());
  const MailAccount account = test_account(peer.port());
  PumpWatchingRuntime runtime;
  runtime.set_control_text(Control::编辑框_邮箱, "me@home.test");
  SmtpConnection connection;
  bool box_opened = false;
  runtime.on_pump = [&] {
    if (box_opened || peer.lines().size() < GetParam().lines_received) return;
    box_opened = true;
    // Nothing else runs on the window thread while the box is up.
    std::this_thread::sleep_for(std::chrono::milliseconds(connection.reply_timeout_ms + 500));
  };
  AlertMailer mailer(runtime, connection, account);
  mailer.send_alert("http://down.test/", "500 Internal Server Error");

  EXPECT_TRUE(box_opened);
  const std::vector<std::string> lines = peer.lines();
  // Every command of the alert, and nothing after the message: no RSET, no QUIT.
  ASSERT_EQ(lines.size(), 11u);
  EXPECT_EQ(lines[2], "AUTH LOGIN");
  EXPECT_EQ(lines[5], "MAIL FROM:<ops@brimlow.test>");
  EXPECT_EQ(lines[9], "DATA");
  const std::string& data = lines[10];
  const Text body =
      base64_lines(alert_body(account, "http://down.test/", "500 Internal Server Error"));
  EXPECT_NE(data.find(body), std::string::npos);
  EXPECT_TRUE(data.ends_with("\r\n.\r\n"));
  // The relay's acceptance of the message was read, not timed out.
  EXPECT_EQ(connection.last_reply_code, 250);
  EXPECT_TRUE(connection.connected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BoxDuringAlertTest,
    ::testing::Values(BoxDuringAlertCase{"the greeting", 1}, BoxDuringAlertCase{"the login", 3},
                      BoxDuringAlertCase{"the envelope", 6},
                      BoxDuringAlertCase{"the message", 10}),
    testing_support::CaseName());

}  // namespace
}  // namespace brimlow
