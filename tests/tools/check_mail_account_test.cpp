// The mail check tool against Debian's aiosmtpd on 127.0.0.1 (plain, STARTTLS and TLS with
// a throwaway authority), and the built tool itself with this build's account.

#include <stdlib.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "mail/alert_message.h"
#include "mail/credential.h"
#include "mail/smtp_encoding.h"
#include "tests/mail/capture_smtp_server.h"
#include "tests/mail/stored_message.h"
#include "tests/mail/throwaway_ca.h"
#include "tools/mail_account_check.h"

namespace brimlow {
namespace {

namespace fs = std::filesystem;
using testing_support::CaptureSmtpServer;
using testing_support::ThrowawayCa;

const Text kSender = "ops@brimlow.test";
const Text kPassword = "s3cret pa55!";

Text last_line(const std::string& output) {
  std::string text = output;
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text.substr(text.rfind('\n') + 1);
}

// Every form in which the password could leak into the output.
void expect_no_password(const std::string& output, const Text& password, const Text& user) {
  Text plain;
  plain += '\0';
  plain += user;
  plain += '\0';
  plain += password;
  for (Text secret : {password, base64_lines(password), base64_lines(plain), base64_lines(user)}) {
    while (!secret.empty() && (secret.back() == '\n' || secret.back() == '\r')) secret.pop_back();
    EXPECT_EQ(output.find(secret), std::string::npos) << "leaked: " << secret << "\n" << output;
  }
}

struct CheckCase {
  const char* name;
  SmtpTlsMode mode;
  const char* server_mode;
  const char* server_password;  // what the server accepts
  const char* excluded;         // a mechanism the server does not offer, or nullptr
  int exit_code;
  const char* verdict;          // the start of the last line
};

void PrintTo(const CheckCase& c, std::ostream* out) { *out << c.name; }

class CheckMailAccountTest : public ::testing::TestWithParam<CheckCase> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ca_->ready());
    ASSERT_FALSE(directory_.empty());
  }

  const ThrowawayCa* ca_ = &ThrowawayCa::for_this_process();
  testing_support::MailDirectory mail_directory_;
  const fs::path directory_ = mail_directory_.path();
  std::unique_ptr<CaptureSmtpServer> server_;  // stops before the folder goes
};

TEST_P(CheckMailAccountTest, PrintsTheStepsAndAVerdictButNeverThePassword) {
  const CheckCase& c = GetParam();
  std::vector<std::string> extra = {"--tls", c.server_mode, "--cert", ca_->localhost().certificate,
                                    "--key", ca_->localhost().key};
  if (c.excluded != nullptr) extra.insert(extra.end(), {"--exclude-mechanism", c.excluded});
  server_ = std::make_unique<CaptureSmtpServer>(directory_, kSender, c.server_password, extra);
  const int port = server_->port();
  ASSERT_GT(port, 0) << "aiosmtpd did not start (is python3-aiosmtpd installed?)";

  MailAccount account;
  account.host = "localhost";
  account.port = port;
  account.sender = kSender;
  account.key_source = "brimlow.test";
  account.xor_constant = 77;
  account.credential = make_stored_credential(kPassword, account.key_source, account.xor_constant);
  account.site_url = "http://site.test/";
  account.contact_url = "http://site.test/contact";
  account.tls_mode = c.mode;

  std::ostringstream out;
  EXPECT_EQ(check_mail_account(account, "me@home.test", out, ca_->ca_file()), c.exit_code);
  const std::string output = out.str();
  EXPECT_EQ(last_line(output).rfind(c.verdict, 0), 0u) << output;
  expect_no_password(output, kPassword, kSender);

  if (c.exit_code == 0) {
    // The steps as they went, and the card itself in the mailbox.
    for (const char* step : {"C: EHLO ", "S: 250 ", "C: MAIL FROM:<ops@brimlow.test>",
                             "C: RCPT TO:<me@home.test>", "C: DATA", "S: 354 ", "C: QUIT"}) {
      EXPECT_NE(output.find(step), std::string::npos) << step << "\n" << output;
    }
    EXPECT_NE(output.find("S: 235 "), std::string::npos) << output;
    ASSERT_TRUE(fs::exists(directory_ / "1.eml"));
    auto fields = testing_support::parse_message(directory_ / "1.eml");
    EXPECT_EQ(fields["subject"], alert_subject());
    EXPECT_EQ(fields["body"], alert_body(account, kCheckAddress, kCheckStatus));
    EXPECT_EQ(testing_support::read_file(directory_ / "1.envelope"),
              "ops@brimlow.test\nme@home.test\nops@brimlow.test\nops@brimlow.test\n");
  } else {
    EXPECT_FALSE(fs::exists(directory_ / "1.eml"));
  }
}

constexpr const char* kRefused = "verdict: FAILED at AUTH LOGIN: 535 ";

INSTANTIATE_TEST_SUITE_P(
    Accounts, CheckMailAccountTest,
    ::testing::Values(
        CheckCase{"PlainOk", SmtpTlsMode::kOff, "off", "s3cret pa55!", nullptr, 0, "verdict: OK"},
        CheckCase{"StartTlsOk", SmtpTlsMode::kStartTls, "starttls", "s3cret pa55!", nullptr, 0,
                  "verdict: OK"},
        CheckCase{"TlsOkWithPlain", SmtpTlsMode::kTls, "tls", "s3cret pa55!", "LOGIN", 0,
                  "verdict: OK"},
        CheckCase{"PlainWrongPassword", SmtpTlsMode::kOff, "off", "other", nullptr, 1, kRefused},
        CheckCase{"TlsWrongPassword", SmtpTlsMode::kTls, "tls", "other", nullptr, 1, kRefused},
        CheckCase{"TlsWrongPasswordPlain", SmtpTlsMode::kTls, "tls", "other", "LOGIN", 1,
                  "verdict: FAILED at AUTH PLAIN: 535 "},
        CheckCase{"StartTlsNotOffered", SmtpTlsMode::kStartTls, "off", "s3cret pa55!", nullptr, 1,
                  "verdict: FAILED at STARTTLS: the server does not offer STARTTLS"},
        CheckCase{"TlsAgainstPlainServer", SmtpTlsMode::kTls, "off", "s3cret pa55!", nullptr, 1,
                  "verdict: FAILED at TLS handshake: TLS: handshake failed"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CheckMailAccountToolTest, TheBuiltToolNamesItsAccountAndNeverItsPassword) {
  // This build's own account (its relay is not running here): the tool must fail, say
  // where, and keep the password to itself.
  const MailAccount account = built_in_mail_account();
  const Text password = build_mail_password(account);
  ASSERT_FALSE(password.empty()) << "the built-in credential does not match its key";
  // An empty configuration folder: no account file of the user's stands in.
  const std::string command = "XDG_CONFIG_HOME=/nonexistent/brimlow-test " +
                              std::string(CHECK_MAIL_ACCOUNT_PATH) + " me@home.test 2>&1";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  ASSERT_TRUE(pipe);
  std::string output;
  char chunk[4096];
  for (std::size_t got; (got = fread(chunk, 1, sizeof chunk, pipe.get())) > 0;) {
    output.append(chunk, got);
  }
  const int status = pclose(pipe.release());
  EXPECT_NE(status, 0);
  EXPECT_EQ(output.rfind("built-in account", 0), 0u) << output;
  EXPECT_NE(output.find("account " + account.sender + " at " + account.host + ":" +
                        std::to_string(account.port)),
            std::string::npos)
      << output;
  EXPECT_EQ(last_line(output).rfind("verdict: FAILED at ", 0), 0u) << output;
  expect_no_password(output, password, account.sender);

  const std::string usage = std::string(CHECK_MAIL_ACCOUNT_PATH) + " >/dev/null 2>&1";
  EXPECT_EQ(WEXITSTATUS(std::system(usage.c_str())), 2);
}

}  // namespace
}  // namespace brimlow
