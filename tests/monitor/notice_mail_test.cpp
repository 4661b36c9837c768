// The mail's notices (back up, a certificate about to expire) at a scripted relay: the same
// login, envelope and headers as the alert, their own subject and card, and a log line that
// names the notice; the settings file is read for each of them as for an alert.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base/codepage.h"
#include "mail/alert_message.h"
#include "mail/mail_account_file.h"
#include "mail/notice_message.h"
#include "mail/smtp_encoding.h"
#include "monitor/alert_mail.h"
#include "notify/alert_log.h"
#include "platform/private_files.h"
#include "tests/mail/scripted_smtp_peer.h"
#include "tests/monitor/relay_account.h"
#include "tests/support/case_name.h"
#include "tests/support/fake_runtime.h"

namespace brimlow {
namespace {

using testing_support::FakeRuntime;
using testing_support::ScriptedSmtpPeer;

const Text kSender = "ops@brimlow.test";
const Text kUrl = "http://down.test/";

std::vector<std::string> one_mail_script() {
  return {"220 relay ready\r\n", "250-relay\r\n250 AUTH LOGIN\r\n", "334 VXNlcm5hbWU6\r\n",
          "334 UGFzc3dvcmQ6\r\n", "235 accepted\r\n", "250 ok\r\n", "250 ok\r\n", "250 ok\r\n",
          "250 ok\r\n", "354 go on\r\n", "250 queued\r\n"};
}

// What the relay got for one mail: every line up to DATA, and DATA's bytes.
struct Received {
  std::vector<std::string> lines;
  std::string data;
};

// Sends one mail through `send` to a fresh scripted relay, with the log at `log`.
// `accounts` gives the account source for the relay's port; none: always the relay's account.
Received receive(const std::function<void(AlertMailer&)>& send, const std::string& log,
                 const std::function<MailAccountSource(int port)>& accounts = {}) {
  ScriptedSmtpPeer peer(one_mail_script());
  FakeRuntime runtime;
  runtime.set_control_text(Control::编辑框_邮箱, "me@home.test");
  SmtpConnection connection;
  const MailAccount account = testing_support::relay_account(peer.port(), kSender, "pw");
  AlertMailer mailer(mailbox_in(runtime), connection,
                     accounts ? accounts(peer.port()) : MailAccountSource::fixed(account),
                     AlertLog(log));
  send(mailer);
  std::vector<std::string> lines = peer.wait_for_lines(11);
  Received received;
  if (lines.size() < 11) return received;
  received.data = lines[10];
  lines.resize(10);
  received.lines = std::move(lines);
  return received;
}

// The header block without its Date line, which differs from one mail to the next.
std::string headers_without_date(const std::string& data) {
  std::string headers = data.substr(0, data.find("\r\n\r\n") + 2);
  const std::size_t date = headers.find("Date: ");
  if (date != std::string::npos) headers.erase(date, headers.find("\r\n", date) + 2 - date);
  return headers;
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

struct NoticeCase {
  const char* name;
  std::function<void(AlertMailer&)> send;
  Text subject;
  std::function<Text(const MailAccount&)> body;
  const char* log_name;
  const char* logged_url = "http://down.test/";
};

// A certificate used by `addresses` rows, the first kUrl.
CertWarning cert_warning(int addresses) {
  CertWarning warning{{kUrl}, {"down.test"}, 1797753600, 6};
  for (int i = 2; i <= addresses; ++i) {
    warning.urls.push_back("https://more.test/" + std::to_string(i));
  }
  return warning;
}

void PrintTo(const NoticeCase& c, std::ostream* out) { *out << c.name; }

class NoticeMailTest : public ::testing::TestWithParam<NoticeCase> {
 protected:
  std::string log_text() const {
    const Bytes bytes = testing_support::read_whole_file(log_path());
    return std::string(bytes.begin(), bytes.end());
  }
  std::string log_path() const { return dir_.file("brimlow.log"); }
  testing_support::TempDir dir_;
};

TEST_P(NoticeMailTest, GoesOutLikeTheAlertWithItsOwnSubjectAndCard) {
  const NoticeCase& c = GetParam();
  const Received alert = receive(
      [](AlertMailer& mailer) { mailer.send_alert(kUrl, "500 Internal Server Error"); },
      dir_.file("alert.log"));
  const Received notice = receive(c.send, log_path());
  ASSERT_FALSE(alert.data.empty());
  ASSERT_FALSE(notice.data.empty());

  // The login and the envelope (the port of each relay aside) are the alert's.
  ASSERT_EQ(notice.lines.size(), alert.lines.size());
  for (std::size_t i = 2; i < notice.lines.size(); ++i) EXPECT_EQ(notice.lines[i], alert.lines[i]);
  // So are the headers, but for the subject.
  const std::string alert_subject_line = "Subject: " + encode_header_text(alert_subject()) + "\r\n";
  const std::string notice_subject_line = "Subject: " + encode_header_text(c.subject) + "\r\n";
  EXPECT_EQ(headers_without_date(notice.data),
            replaced(headers_without_date(alert.data), alert_subject_line, notice_subject_line));
  EXPECT_NE(notice.data.find(notice_subject_line), std::string::npos) << notice.data;
  // The body: the notice's card, base64 lines of its GBK bytes like the alert's.
  const MailAccount account = testing_support::relay_account(0, kSender, "pw");
  const std::string body = notice.data.substr(notice.data.find("\r\n\r\n") + 4);
  EXPECT_EQ(body.rfind(base64_lines(c.body(account)), 0), 0u) << body;

  const std::string log = log_text();
  EXPECT_NE(log.find(std::string("  ") + c.log_name + " for " + c.logged_url + " sent through "
                     "127.0.0.1:"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find(" to me@home.test, copies to ops@brimlow.test\n"), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(
    Notices, NoticeMailTest,
    ::testing::Values(
        NoticeCase{"recovery", [](AlertMailer& mailer) { mailer.send_recovery(kUrl, 7500); },
                   gbk(u"站点已恢复 - Brimlow提醒您"),
                   [](const MailAccount& account) { return recovery_body(account, kUrl, 7500); },
                   "recovery notice"},
        NoticeCase{"certificate warning",
                   [](AlertMailer& mailer) { mailer.send_cert_warning(cert_warning(1)); },
                   gbk(u"证书即将过期 - Brimlow提醒您"),
                   [](const MailAccount& account) {
                     return cert_warning_body(account, {kUrl}, {"down.test"}, 1797753600, 6);
                   },
                   "certificate warning"},
        // The log names the first address and counts the others; the card names them all.
        NoticeCase{"certificate warning for twelve addresses",
                   [](AlertMailer& mailer) { mailer.send_cert_warning(cert_warning(12)); },
                   gbk(u"证书即将过期 - Brimlow提醒您"),
                   [](const MailAccount& account) {
                     const CertWarning warning = cert_warning(12);
                     return cert_warning_body(account, warning.urls, warning.hosts,
                                              warning.not_after_utc, warning.days_left);
                   },
                   "certificate warning", "http://down.test/ and 11 other addresses"}),
    testing_support::CaseName());

// The settings file is read for each notice: a broken one sends nothing and the line says
// which notice and why; a robots-only one leaves the built-in account sending.
class NoticeAccountTest : public ::testing::Test {
 protected:
  std::string settings_file() const { return dir_.file("brimlow.conf"); }
  // The relay's account built in, the settings file the only place.
  MailAccountSource from_file(int port) const {
    return MailAccountSource(testing_support::relay_account(port, kSender, "pw"),
                             {settings_file()}, {});
  }
  testing_support::TempDir dir_;
};

TEST_F(NoticeAccountTest, ABrokenSettingsFileIsNamedInTheNoticesLine) {
  ASSERT_EQ(write_private_file(settings_file(), "host = 127.0.0.1\nwecom_webhok = k\n"), "");
  ScriptedSmtpPeer peer({"220 relay ready\r\n"});
  FakeRuntime runtime;
  SmtpConnection connection;
  const std::string log = dir_.file("broken.log");
  AlertMailer mailer(mailbox_in(runtime), connection, from_file(peer.port()), AlertLog(log));
  mailer.send_cert_warning({{kUrl}, {"down.test"}, 0, 1});
  mailer.send_recovery(kUrl, 60);
  const Bytes bytes = testing_support::read_whole_file(log);
  const std::string text(bytes.begin(), bytes.end());
  for (const char* what : {"certificate warning", "recovery notice"}) {
    EXPECT_NE(text.find(std::string("  ") + what + " for http://down.test/ not sent: mail account "
                        "file " + settings_file() + ": line 2: unknown key 'wecom_webhok'"),
              std::string::npos)
        << text;
  }
  EXPECT_EQ(peer.lines().size(), 0u);
}

TEST_F(NoticeAccountTest, ARobotsOnlySettingsFileLeavesTheBuiltInAccountSending) {
  ASSERT_EQ(write_private_file(settings_file(), "wecom_webhook = k\nnotify_recovery = yes\n"), "");
  const Received got = receive([](AlertMailer& mailer) { mailer.send_recovery(kUrl, 60); },
                               dir_.file("robots.log"),
                               [this](int port) { return from_file(port); });
  ASSERT_FALSE(got.data.empty());
  EXPECT_EQ(got.lines[5], "MAIL FROM:<ops@brimlow.test>");
  EXPECT_NE(got.data.find("Subject: " + encode_header_text(recovery_subject())), std::string::npos);
}

}  // namespace
}  // namespace brimlow
