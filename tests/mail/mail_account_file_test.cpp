// The account file: its parser as a table of cases, where it is looked for, the refusal of
// a file others may read, and a broken file told once per change rather than per alert.

#include "mail/mail_account_file.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/codepage.h"
#include "platform/private_files.h"
#include "tests/mail/account_folders.h"
#include "tests/support/case_name.h"

namespace brimlow {
namespace {

using testing_support::AccountFolders;
using testing_support::built_in;
using testing_support::kGood;

struct ParseCase {
  const char* name;
  std::string text;
  const char* failure;  // nullptr: parses
};

void PrintTo(const ParseCase& c, std::ostream* out) { *out << c.name; }

class MailAccountParseTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(MailAccountParseTest, AcceptsWhatIsWellFormedAndNamesWhatIsNot) {
  const ParseCase& c = GetParam();
  const MailAccountParse parsed = parse_mail_account_file(c.text, built_in());
  if (c.failure == nullptr) {
    ASSERT_TRUE(parsed.account.has_value()) << parsed.failure;
    EXPECT_TRUE(parsed.failure.empty());
  } else {
    EXPECT_FALSE(parsed.account.has_value());
    EXPECT_NE(parsed.failure.find(c.failure), std::string::npos) << parsed.failure;
  }
}

const std::string good = kGood;

INSTANTIATE_TEST_SUITE_P(
    Lines, MailAccountParseTest,
    ::testing::Values(
        ParseCase{"password", good + "password = pw\n", nullptr},
        ParseCase{"command", good + "password_command = pass show smtp\n", nullptr},
        ParseCase{"no spaces, CR LF, tabs, no last line end",
                  "host=smtp.example.org\r\n\tport\t=\t465 \r\ntls= tls\nsender =me@example.org\n"
                  "password=pw",
                  nullptr},
        ParseCase{"comments and blank lines",
                  "# my account\n\n   \n" + good + "  # indented comment\npassword = pw\n",
                  nullptr},
        ParseCase{"byte-order mark", "\xEF\xBB\xBF" + good + "password = pw\n", nullptr},
        ParseCase{"links", good + "password = pw\nsite_url = https://a.test/\ncontact_url = x\n",
                  nullptr},
        ParseCase{"bad port: letters",
                  "host = h\nport = 4x5\ntls = tls\nsender = s\npassword = p\n",
                  "line 2: port '4x5'"},
        ParseCase{"bad port: zero", "host = h\nport = 0\ntls = tls\nsender = s\npassword = p\n",
                  "port '0'"},
        ParseCase{"bad port: too big",
                  "host = h\nport = 65536\ntls = tls\nsender = s\npassword = p\n", "port '65536'"},
        ParseCase{"bad mode", "host = h\nport = 465\ntls = ssl\nsender = s\npassword = p\n",
                  "tls 'ssl' must be off, starttls or tls"},
        ParseCase{"mode is case-sensitive",
                  "host = h\nport = 465\ntls = TLS\nsender = s\npassword = p\n", "tls 'TLS'"},
        ParseCase{"unknown key", good + "pasword = pw\n", "line 5: unknown key 'pasword'"},
        ParseCase{"duplicate key", good + "password = a\nhost = other\n",
                  "line 6: 'host' given a second time"},
        ParseCase{"missing value", "host =\nport = 465\ntls = tls\nsender = s\npassword = p\n",
                  "line 1: missing value for 'host'"},
        ParseCase{"blank value", good + "password =   \n", "line 5: missing value for 'password'"},
        ParseCase{"no equals sign", good + "password pw\n", "line 5: expected \"key = value\""},
        ParseCase{"missing key", "host = h\ntls = tls\nsender = s\npassword = p\n",
                  "no 'port' line"},
        ParseCase{"both secrets", good + "password = a\npassword_command = echo a\n",
                  "both 'password' and 'password_command'"},
        ParseCase{"no secret", good, "no 'password' or 'password_command' line"},
        ParseCase{"non-ASCII sender",
                  "host = h\nport = 465\ntls = tls\nsender = 我@例子.test\npassword = p\n",
                  "sender"},
        ParseCase{"space inside host",
                  "host = smtp example\nport = 465\ntls = tls\nsender = s\npassword = p\n",
                  "host 'smtp example'"}),
    testing_support::CaseName());

TEST(MailAccountParseTest, ValuesAreTrimmedAndTheLinksDefaultToTheBuiltInOnes) {
  const MailAccountParse parsed = parse_mail_account_file(
      "host =  smtp.example.org  \nport=587\ntls = starttls\nsender = me@example.org\n"
      "password =  two words \r\r\n",
      built_in());
  ASSERT_TRUE(parsed.account.has_value()) << parsed.failure;
  const MailAccount& account = *parsed.account;
  EXPECT_EQ(account.host, "smtp.example.org");
  EXPECT_EQ(account.port, 587);
  EXPECT_EQ(account.tls_mode, SmtpTlsMode::kStartTls);
  EXPECT_EQ(account.sender, "me@example.org");
  EXPECT_EQ(account.password, "two words");  // inner spaces belong to it
  EXPECT_TRUE(account.password_command.empty());
  EXPECT_EQ(account.site_url, "http://built.in/");
  EXPECT_EQ(account.contact_url, "http://built.in/contact");
}

TEST(MailAccountParseTest, APasswordKeepsItsUtf8BytesAndALinkBecomesGbk) {
  const MailAccountParse parsed = parse_mail_account_file(
      good + "password = pässwört\nsite_url = http://例子.test/\n", built_in());
  ASSERT_TRUE(parsed.account.has_value()) << parsed.failure;
  EXPECT_EQ(parsed.account->password, "pässwört");
  EXPECT_EQ(parsed.account->site_url, "http://" + gbk(u"例子") + ".test/");
}

TEST(MailAccountParseTest, WhatTheSetUpWritesReadsBackTheSame) {
  MailAccount account = built_in();
  account.host = "smtp.example.org";
  account.port = 587;
  account.tls_mode = SmtpTlsMode::kStartTls;
  account.sender = "me@example.org";
  account.password_command = "secret-tool lookup service smtp user me";
  account.site_url = "http://" + gbk(u"例子") + ".test/";
  const MailAccountParse parsed = parse_mail_account_file(format_mail_account_file(account), {});
  ASSERT_TRUE(parsed.account.has_value()) << parsed.failure;
  EXPECT_EQ(parsed.account->host, account.host);
  EXPECT_EQ(parsed.account->port, account.port);
  EXPECT_EQ(parsed.account->tls_mode, account.tls_mode);
  EXPECT_EQ(parsed.account->sender, account.sender);
  EXPECT_EQ(parsed.account->password_command, account.password_command);
  EXPECT_EQ(parsed.account->site_url, account.site_url);
  EXPECT_EQ(parsed.account->contact_url, account.contact_url);
}

TEST_F(AccountFolders, WithNoFileTheBuiltInAccountStays) {
  const MailAccountChoice choice = choose_mail_account(built_in(), places());
  EXPECT_EQ(choice.source, MailAccountChoice::Source::kBuiltIn);
  EXPECT_EQ(choice.account.host, built_in().host);
  EXPECT_EQ(choice.account.credential, built_in().credential);
  EXPECT_TRUE(choice.account.password.empty());
  EXPECT_TRUE(choice.account.password_command.empty());
}

TEST_F(AccountFolders, TheFileBesideTheProgramComesFirst) {
  write(user(), good + "password = user\n");
  MailAccountChoice choice = choose_mail_account(built_in(), places());
  ASSERT_EQ(choice.source, MailAccountChoice::Source::kFile) << choice.failure;
  EXPECT_EQ(choice.path, user());
  EXPECT_EQ(choice.account.password, "user");

  write(beside(), good + "password = portable\n");
  choice = choose_mail_account(built_in(), places());
  ASSERT_EQ(choice.source, MailAccountChoice::Source::kFile) << choice.failure;
  EXPECT_EQ(choice.path, beside());
  EXPECT_EQ(choice.account.password, "portable");
}

// Each alert gets the reason back for its log; standard error hears it once per change.
TEST_F(AccountFolders, ABrokenFileIsToldOncePerChangeNotPerAlert) {
  std::vector<std::string> told;
  MailAccountSource source(built_in(), places(),
                           [&told](const std::string& message) { told.push_back(message); });
  write(user(), good + "pasword = pw\n");
  for (int alert = 0; alert < 3; ++alert) {
    const AccountForAlert got = source.account_for_alert();
    EXPECT_FALSE(got.account.has_value());
    EXPECT_NE(got.refusal.find(user()), std::string::npos) << got.refusal;
    EXPECT_NE(got.refusal.find("line 5: unknown key 'pasword'"), std::string::npos) << got.refusal;
    EXPECT_EQ(source.last_path(), user());
  }
  ASSERT_EQ(told.size(), 1u);
  EXPECT_NE(told[0].find(user()), std::string::npos) << told[0];
  EXPECT_NE(told[0].find("line 5: unknown key 'pasword'"), std::string::npos) << told[0];

  // Another mistake (a new state of the file) is told again, once.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  write(user(), good + "password = pw\nport = 1\n");
  for (int alert = 0; alert < 2; ++alert) EXPECT_FALSE(source.account_for_alert().account);
  ASSERT_EQ(told.size(), 2u);
  EXPECT_NE(told[1].find("'port' given a second time"), std::string::npos) << told[1];

  // Fixed without a restart: the next alert has the account.
  write(user(), good + "password = pw\n");
  const AccountForAlert fixed = source.account_for_alert();
  ASSERT_TRUE(fixed.account.has_value());
  EXPECT_EQ(fixed.account->host, "smtp.example.org");
  EXPECT_EQ(fixed.refusal, "");
  EXPECT_EQ(told.size(), 2u);
}

// "exit 4" means the same to both systems' shells.
TEST_F(AccountFolders, AFailingPasswordCommandIsToldOnceUntilItWorksAgain) {
  std::vector<std::string> told;
  MailAccountSource source(built_in(), places(),
                           [&told](const std::string& message) { told.push_back(message); });
  write(user(), good + "password_command = exit 4\n");
  for (int alert = 0; alert < 3; ++alert) {
    const std::optional<MailAccount> account = source.account_for_alert().account;
    ASSERT_TRUE(account.has_value());
    const MailPassword password = obtain_mail_password(*account);
    ASSERT_FALSE(password.ok);
    const std::string message = source.report_password_failure(password.failure);
    EXPECT_NE(message.find(user()), std::string::npos) << message;
    EXPECT_NE(message.find("status 4"), std::string::npos) << message;
  }
  ASSERT_EQ(told.size(), 1u);
  EXPECT_NE(told[0].find("status 4"), std::string::npos) << told[0];
  EXPECT_NE(told[0].find(user()), std::string::npos) << told[0];

  source.password_succeeded();
  source.report_password_failure("again");
  EXPECT_EQ(told.size(), 2u);
}

}  // namespace
}  // namespace brimlow
