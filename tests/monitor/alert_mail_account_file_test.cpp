// Alerts with the account file: without one the wire is what the built-in account gives;
// with one for a TLS relay the alert logs in under TLS (password or password command); a
// file others may read, or a broken line, sends nothing and is told once.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "mail/alert_message.h"
#include "mail/mail_account_file.h"
#include "mail/smtp_encoding.h"
#include "monitor/alert_mail.h"
#include "tests/mail/capture_smtp_server.h"
#include "tests/mail/scripted_smtp_peer.h"
#include "tests/monitor/relay_account.h"
#include "tests/mail/stored_message.h"
#include "tests/mail/throwaway_ca.h"
#include "tests/support/case_name.h"
#include "tests/support/fake_runtime.h"

namespace brimlow {
namespace {

namespace fs = std::filesystem;
using testing_support::CaptureSmtpServer;
using testing_support::FakeRuntime;
using testing_support::ScriptedSmtpPeer;
using testing_support::ThrowawayCa;

const Text kSender = "ops@brimlow.test";
// The built-in account, the capture server's expected login and both TLS-case secret lines use
// this value, so they must stay equal.
const Text kPassword = "s3cret pa55!";

MailAccount built_in_account(int port) {
  return testing_support::relay_account(port, kSender, kPassword);
}

// Eleven replies, in order: greeting, an EHLO answer offering LOGIN and PLAIN, two login prompts,
// the login acceptance, the sender, three recipients, the go-ahead for data, and the final
// acceptance.
std::vector<std::string> one_alert_script() {
  return {"220 relay ready\r\n",  "250-relay\r\n250 AUTH LOGIN PLAIN\r\n",
          "334 VXNlcm5hbWU6\r\n", "334 UGFzc3dvcmQ6\r\n",
          "235 accepted\r\n",     "250 sender ok\r\n",
          "250 rcpt ok\r\n",      "250 rcpt ok\r\n",
          "250 rcpt ok\r\n",      "354 go on\r\n",
          "250 queued\r\n"};
}

// A scratch folder standing in for the program's folder and the user's.
class AccountFileAlertTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "brimlow-alert-file-XXXXXX").string();
    // mkdtemp replaces the trailing XXXXXX in the string's own buffer, so pattern then names the
    // folder it made.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
  }
  void TearDown() override {
    server_.reset();
    fs::remove_all(root_);
  }

  // The portable name sits directly in root_ and the user file under config; the tests write only
  // the user file.
  std::vector<std::string> places() const {
    return {(root_ / kPortableAccountFileName).string(), user_file()};
  }
  std::string user_file() const { return (root_ / "config" / kUserAccountFileName).string(); }

  void write_user_file(const std::string& text, mode_t mode = 0600) const {
    fs::create_directories(root_ / "config");
    std::ofstream(user_file(), std::ios::binary | std::ios::trunc) << text;
    // chmod after writing sets the exact mode, whatever the umask left; the refused cases pass
    // 0640 and 0602 here.
    chmod(user_file().c_str(), mode);
  }

  MailAccountSource source(int built_in_port) {
    // Every message the source reports lands in told_, which is how the tests check that a problem
    // was told once or not at all.
    return MailAccountSource(built_in_account(built_in_port), places(),
                             [this](const std::string& message) { told_.push_back(message); });
  }

  fs::path root_;
  std::vector<std::string> told_;
  std::unique_ptr<CaptureSmtpServer> server_;
};

// The client's lines with the one that differs by the clock (Date) blanked.
std::vector<std::string> without_date(std::vector<std::string> lines) {
  // The match stops at the carriage return, so only the Date value is blanked; the two runs happen
  // at different moments.
  static const std::regex date("Date: [^\r]*\r\n");
  for (std::string& line : lines) line = std::regex_replace(line, date, "Date: -\r\n");
  return lines;
}

TEST_F(AccountFileAlertTest, WithNoFileTheAlertOnTheWireIsTheBuiltInAccountsByteForByte) {
  std::vector<std::vector<std::string>> wires;
  std::vector<std::string> script = one_alert_script();
  // Inserted at index 6, the extra recipient acceptance makes 12 replies.
  script.insert(script.begin() + 6, "250 rcpt ok\r\n");  // two typed mailboxes
  // The same alert goes out twice, once with the bare account and once with a source whose places
  // hold no file; nothing else differs.
  for (const bool with_places : {false, true}) {
    ScriptedSmtpPeer peer(script);
    FakeRuntime runtime;
    runtime.set_control_text(Control::编辑框_邮箱, "me@home.test;you@home.test");
    SmtpConnection connection;
    // The fixed account is how alerts went out before there was a file to look for.
    AlertMailer mailer = with_places
                             ? AlertMailer(mailbox_in(runtime), connection, source(peer.port()))
                             : AlertMailer(mailbox_in(runtime), connection, built_in_account(peer.port()));
    mailer.send_alert("http://down.test/", "500 Internal Server Error");
    wires.push_back(without_date(peer.wait_for_lines(12)));
  }
  ASSERT_EQ(wires[0].size(), 12u);
  EXPECT_EQ(wires[1], wires[0]);
  EXPECT_EQ(wires[1][2], "AUTH LOGIN");
  // The twelfth line the peer records is the message text, which has to begin with its From
  // header.
  EXPECT_EQ(wires[1][11].substr(0, 6), "From: ");
  EXPECT_TRUE(told_.empty());
}

struct TlsFileCase {
  const char* name;
  const char* secret_line;
};

void PrintTo(const TlsFileCase& c, std::ostream* out) { *out << c.name; }

class AccountFileTlsTest : public AccountFileAlertTest,
                           public ::testing::WithParamInterface<TlsFileCase> {};

TEST_P(AccountFileTlsTest, TheAlertLogsInUnderTlsWithTheFilesAccount) {
  const ThrowawayCa& ca = ThrowawayCa::for_this_process();
  ASSERT_TRUE(ca.ready());
  testing_support::MailDirectory mail;
  // The capture server speaks TLS from the start, presents the localhost certificate and accepts
  // only kPassword.
  server_ = std::make_unique<CaptureSmtpServer>(
      mail.path(), "me@example.test", kPassword,
      std::vector<std::string>{"--tls", "tls", "--cert", ca.localhost().certificate, "--key",
                               ca.localhost().key});
  const int port = server_->port();
  ASSERT_GT(port, 0) << "aiosmtpd did not start";
  // The host is localhost because the certificate names DNS:localhost; in the command case printf
  // prints two lines, and the login passes only if the first line alone becomes the password.
  write_user_file("# my own account\nhost = localhost\nport = " + std::to_string(port) +
                  "\ntls = tls\nsender = me@example.test\n" + GetParam().secret_line +
                  "\nsite_url = https://mine.test/\n");

  FakeRuntime runtime;
  runtime.set_control_text(Control::编辑框_邮箱, "boss@home.test");
  SmtpConnection connection;
  // Without this file the client would not trust the throwaway authority, and the handshake would
  // fail.
  connection.test_ca_file = ca.ca_file();
  // The built-in account points at a port nobody serves: only the file's can deliver.
  AlertMailer mailer(mailbox_in(runtime), connection, source(1));
  mailer.send_alert("http://down.test/", "500 Internal Server Error");
  smtp_close(connection);

  // A stored 1.eml means the relay took the message; on failure the first told message explains
  // why.
  ASSERT_TRUE(fs::exists(mail.path() / "1.eml")) << (told_.empty() ? "" : told_[0]);
  EXPECT_EQ(testing_support::read_file(mail.path() / "1.session"), "tls yes\n");
  EXPECT_EQ(testing_support::read_file(mail.path() / "1.envelope"),
            "me@example.test\nboss@home.test\nme@example.test\nme@example.test\n");
  // The body has to equal one rendered from the built-in account with only site_url taken from the
  // file.
  MailAccount links = built_in_account(1);
  links.site_url = "https://mine.test/";
  auto fields = testing_support::parse_message(mail.path() / "1.eml");
  EXPECT_EQ(fields["body"], alert_body(links, "http://down.test/", "500 Internal Server Error"));
  EXPECT_TRUE(told_.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Secrets, AccountFileTlsTest,
    ::testing::Values(TlsFileCase{"password", "password = s3cret pa55!"},
                      TlsFileCase{"password command",
                                  "password_command = printf '%s\\n' 's3cret pa55!' 'not this'"}),
    testing_support::CaseName());

struct RefusedCase {
  const char* name;
  const char* secret_line;
  const char* extra_line;
  mode_t mode;
  const char* told;
};

void PrintTo(const RefusedCase& c, std::ostream* out) { *out << c.name; }

class AccountFileRefusedTest : public AccountFileAlertTest,
                               public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(AccountFileRefusedTest, SendsNothingAndSaysWhyOnce) {
  const RefusedCase& c = GetParam();
  // repeat_script lets the peer answer any number of connections, so a send by any of the three
  // alerts would appear.
  ScriptedSmtpPeer peer(one_alert_script(), /*repeat_script=*/true);
  write_user_file("host = 127.0.0.1\nport = " + std::to_string(peer.port()) +
                      "\ntls = off\nsender = me@example.test\n" + c.secret_line + "\n" +
                      c.extra_line,
                  c.mode);
  FakeRuntime runtime;
  runtime.set_control_text(Control::编辑框_邮箱, "boss@home.test");
  SmtpConnection connection;
  // Nor does the built-in account stand in: half an account never sends.
  ScriptedSmtpPeer built_in_peer(one_alert_script(), /*repeat_script=*/true);
  AlertMailer mailer(mailbox_in(runtime), connection, source(built_in_peer.port()));
  // Three alerts, yet told_ must hold one message: the problem is reported only on the first.
  for (int alert = 0; alert < 3; ++alert) mailer.send_alert("http://down.test/", "x");
  // Waiting 300 ms for a single line and getting none shows that neither peer was reached.
  EXPECT_TRUE(peer.wait_for_lines(1, 300).empty());
  EXPECT_TRUE(built_in_peer.wait_for_lines(1, 300).empty());
  ASSERT_EQ(told_.size(), 1u);
  EXPECT_NE(told_[0].find(user_file()), std::string::npos) << told_[0];
  EXPECT_NE(told_[0].find(c.told), std::string::npos) << told_[0];
}

INSTANTIATE_TEST_SUITE_P(
    Files, AccountFileRefusedTest,
    ::testing::Values(RefusedCase{"group-readable", "password = pw", "", 0640, "chmod 600"},
                      RefusedCase{"world-writable", "password = pw", "", 0602, "chmod 600"},
                      RefusedCase{"broken line", "password = pw", "prot = 25\n", 0600,
                                  "line 6: unknown key 'prot'"},
                      RefusedCase{"failing password command", "password_command = echo pw; false",
                                  "", 0600, "status 1"}),
    testing_support::CaseName());

}  // namespace
}  // namespace brimlow
