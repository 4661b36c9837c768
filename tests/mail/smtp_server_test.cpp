// The client against a real SMTP server: Debian's aiosmtpd, started by the test on a free
// port, with the captured message read back by Python's email package.

#include <stdlib.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "base/codepage.h"
#include "mail/smtp_client.h"
#include "mail/smtp_encoding.h"
#include "tests/mail/capture_smtp_server.h"
#include "tests/mail/stored_message.h"

namespace brimlow {
namespace {

namespace fs = std::filesystem;

using testing_support::CaptureSmtpServer;
using testing_support::parse_message;
using testing_support::read_file;

// Used as the login name, as the sender and as a recipient, so it shows up in several envelope and
// header checks.
const std::string kUser = "me@x.test";
const std::string kPassword = "pa55 word";

class SmtpServerTest : public ::testing::Test {
 protected:
  // Each test stores its messages in this folder, so a failed mkdtemp stops the test before any
  // server starts.
  void SetUp() override { ASSERT_FALSE(directory_.empty()); }
  // Replaces any earlier server with one that writes into directory_. A port of 0 or less means it
  // did not start, which each test asserts against.
  int start_server(const std::vector<std::string>& extra_arguments = {},
                   const std::string& password = kPassword) {
    server_ = std::make_unique<CaptureSmtpServer>(directory_, kUser, password, extra_arguments);
    return server_->port();
  }

  // Declaration order matters: mail_directory_ is built before directory_ reads its path and
  // destroyed last, and server_ is destroyed first.
  testing_support::MailDirectory mail_directory_;
  const fs::path directory_ = mail_directory_.path();
  std::unique_ptr<CaptureSmtpServer> server_;  // stops before the folder goes
};

TEST_F(SmtpServerTest, DeliversTheMessageAsTheEmailPackageReadsIt) {
  const int port = start_server();
  ASSERT_GT(port, 0) << "aiosmtpd did not start (is python3-aiosmtpd installed?)";
  SmtpConnection connection;
  ASSERT_TRUE(smtp_connect(connection, "127.0.0.1", port, kUser, kPassword));

  const Text subject = gbk(u"站点无法访问 - Brimlow提醒您");
  Text body = gbk(u"<div>\r\n<p>您的网站出现无法访问的情况，具体网址：</p>\r\n");
  for (int i = 0; i < 20; ++i) body += gbk(u"http://www.example.org/ - 错误码：超时\r\n");
  // Two recipients separated by ';', the second with a GBK display name; the envelope below lists
  // both addresses bare.
  const Text to = "a@x.test;" + gbk(u"张三") + " <b@x.test>";
  // An empty returned string means success.
  ASSERT_EQ(smtp_send_mail(connection, subject, body, to, kUser, "hidden@x.test", kUser), "");

  const fs::path message = directory_ / "1.eml";
  ASSERT_TRUE(fs::exists(message));
  EXPECT_EQ(read_file(directory_ / "1.envelope"),
            "me@x.test\na@x.test\nb@x.test\nme@x.test\nhidden@x.test\n");
  std::map<std::string, Text> fields = parse_message(message);
  EXPECT_EQ(fields["subject"], subject);
  EXPECT_EQ(fields["body"], body);
  EXPECT_EQ(fields["from"], kUser);
  // The ';' separators become ',', and only the display name is encoded with encode_header_text,
  // while the address stays plain.
  EXPECT_EQ(fields["to"], "a@x.test," + encode_header_text(gbk(u"张三")) + " <b@x.test>");
  // Both lists are joined with '|'; the first recipient has no name, which gives the leading '|'.
  EXPECT_EQ(fields["to-names"], "|" + gbk(u"张三"));
  EXPECT_EQ(fields["to-addresses"], "a@x.test|b@x.test");
  EXPECT_EQ(fields["cc"], kUser);
  EXPECT_EQ(fields["reply-to"], kUser);
  EXPECT_EQ(fields["mime-version"], "1.0");
  // The GBK body is labelled gb2312 and sent as base64; the ASCII body of the second message is
  // labelled us-ascii instead.
  EXPECT_EQ(fields["content-type"], "text/plain; charset=\"gb2312\"");
  EXPECT_EQ(fields["content-transfer-encoding"], "base64");
  EXPECT_EQ(fields["has-bcc"], "0");
  EXPECT_EQ(fields["date-ok"], "1");

  // The connection stays usable for the next message.
  EXPECT_EQ(smtp_send_mail(connection, "second", "ascii body", kUser, "", "", kUser), "");
  // Stored messages are numbered in arrival order, so the second send on the same connection lands
  // in 2.eml.
  ASSERT_TRUE(fs::exists(directory_ / "2.eml"));
  fields = parse_message(directory_ / "2.eml");
  EXPECT_EQ(fields["body"], "ascii body");
  EXPECT_EQ(fields["content-type"], "text/plain; charset=\"us-ascii\"");
  EXPECT_TRUE(smtp_close(connection));
}

TEST_F(SmtpServerTest, LogsInWithPlainWhenLoginIsNotOffered) {
  // The extra arguments go to aiosmtpd, so LOGIN is not offered and the client has to choose
  // PLAIN.
  const int port = start_server({"--exclude-mechanism", "LOGIN"});
  ASSERT_GT(port, 0);
  SmtpConnection connection;
  ASSERT_TRUE(smtp_connect(connection, "127.0.0.1", port, kUser, kPassword));
  EXPECT_EQ(smtp_send_mail(connection, "s", "b", "a@x.test", "", "", kUser), "");
  EXPECT_TRUE(fs::exists(directory_ / "1.eml"));
}

TEST_F(SmtpServerTest, WrongPasswordFailsTheConnect) {
  const int port = start_server();
  ASSERT_GT(port, 0);
  SmtpConnection connection;
  EXPECT_FALSE(smtp_connect(connection, "127.0.0.1", port, kUser, "wrong"));
  // A refused login leaves connected false, and the same object can connect again with the right
  // password.
  EXPECT_FALSE(connection.connected);
  EXPECT_TRUE(smtp_connect(connection, "127.0.0.1", port, kUser, kPassword));
}

// Password managers make passwords of 100 bytes and more: each login answer still goes
// out as one line, however long its base64 form.
struct LongPasswordCase {
  const char* name;
  std::vector<std::string> extra_arguments;
};

// Lets gtest print a case by its name.
void PrintTo(const LongPasswordCase& c, std::ostream* out) { *out << c.name; }

class SmtpServerLongPasswordTest : public SmtpServerTest,
                                   public ::testing::WithParamInterface<LongPasswordCase> {};

TEST_P(SmtpServerLongPasswordTest, LogsInAndDelivers) {
  std::string password;
  // Appends "Pw<i*7919>!" pieces until there are at least 100 bytes, for example "Pw0!" then
  // "Pw7919!", and then cuts the result to exactly 100.
  for (int i = 0; password.size() < 100; ++i) password += "Pw" + std::to_string(i * 7919) + "!";
  password.resize(100);
  const int port = start_server(GetParam().extra_arguments, password);
  ASSERT_GT(port, 0) << "aiosmtpd did not start (is python3-aiosmtpd installed?)";
  SmtpConnection connection;
  // On failure the server's reason from last_error is printed.
  ASSERT_TRUE(smtp_connect(connection, "127.0.0.1", port, kUser, password))
      << connection.last_error;
  EXPECT_EQ(smtp_send_mail(connection, "s", "b", "a@x.test", "", "", kUser), "");
  EXPECT_TRUE(fs::exists(directory_ / "1.eml"));
}

INSTANTIATE_TEST_SUITE_P(
    Mechanisms, SmtpServerLongPasswordTest,
    ::testing::Values(LongPasswordCase{"Login", {}},
                      LongPasswordCase{"Plain", {"--exclude-mechanism", "LOGIN"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace brimlow
