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
#include "tests/support/stop_soon.h"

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
  AlertMailer mailer(mailbox_in(runtime), connection, account);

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
  AlertMailer mailer(mailbox_in(runtime), connection, test_account(peer.port()));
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
  AlertMailer mailer(mailbox_in(runtime), connection, account);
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
  AlertMailer mailer(mailbox_in(runtime), connection, test_account(port));
  mailer.send_alert("http://down.test/", "x");
  EXPECT_FALSE(connection.connected);
  EXPECT_TRUE(runtime.messages().empty());
}

// The program closing while an alert waits on a relay that accepts and never greets: the
// stop ends the alert at once, and the connection is left closed.
TEST(AlertMailerTest, AStopRequestEndsAnAlertWaitingOnASilentRelay) {
  ScriptedSmtpPeer peer({ScriptedSmtpPeer::kSilent});
  FakeRuntime runtime;
  SmtpConnection connection;
  AlertMailer mailer(mailbox_in(runtime), connection, test_account(peer.port()));
  const testing_support::StopSoon stop;
  mailer.send_alert("http://down.test/", "x", stop.token());
  EXPECT_LT(stop.elapsed(), testing_support::kStoppedWithin);
  EXPECT_FALSE(connection.connected);
  EXPECT_FALSE(connection.socket.is_open());
  EXPECT_FALSE(connection.stop.stop_possible());  // the alert's token left with the alert
}

}  // namespace
}  // namespace brimlow
