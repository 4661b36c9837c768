// The account file: its parser as a table of cases, where it is looked for, the refusal of
// a file others may read, and a broken file told once per change rather than per alert.

#include "mail/mail_account_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "base/codepage.h"
#include "tests/support/case_name.h"

namespace brimlow {
namespace {

namespace fs = std::filesystem;

MailAccount built_in() {
  MailAccount account;
  account.host = "127.0.0.1";
  account.port = 25;
  account.sender = "alerts@brimlow.local";
  account.credential = "00";
  account.key_source = "brimlow.local";
  account.xor_constant = 90;
  account.site_url = "http://built.in/";
  account.contact_url = "http://built.in/contact";
  return account;
}

constexpr const char* kGood =
    "host = smtp.example.org\nport = 465\ntls = tls\nsender = me@example.org\n";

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

// A scratch folder with the two places the file is looked for.
class AccountFolders : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "brimlow-account-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    fs::create_directories(root_ / "program");
    fs::create_directories(root_ / "config");
  }
  void TearDown() override { fs::remove_all(root_); }

  std::string beside() const { return (root_ / "program" / kPortableAccountFileName).string(); }
  std::string user() const { return (root_ / "config" / kUserAccountFileName).string(); }
  std::vector<std::string> places() const { return {beside(), user()}; }

  static void write(const std::string& path, const std::string& text, mode_t mode = 0600) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    chmod(path.c_str(), mode);
  }

  fs::path root_;
};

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

TEST_F(AccountFolders, AFileOthersMayReadOrWriteIsRefusedWithTheFix) {
  for (const mode_t mode : {0640, 0604, 0620, 0602, 0644}) {
    write(user(), good + "password = pw\n", mode);
    const MailAccountChoice choice = choose_mail_account(built_in(), places());
    EXPECT_EQ(choice.source, MailAccountChoice::Source::kRefused) << std::oct << mode;
    EXPECT_NE(choice.failure.find(user()), std::string::npos) << choice.failure;
    EXPECT_NE(choice.failure.find("chmod 600 " + user()), std::string::npos) << choice.failure;
  }
  // A refused file beside the program does not fall back to the user's file either.
  write(user(), good + "password = pw\n");
  write(beside(), good + "password = pw\n", 0644);
  EXPECT_EQ(choose_mail_account(built_in(), places()).source, MailAccountChoice::Source::kRefused);
}

TEST_F(AccountFolders, ABrokenFileIsToldOncePerChangeNotPerAlert) {
  std::vector<std::string> told;
  MailAccountSource source(built_in(), places(),
                           [&told](const std::string& message) { told.push_back(message); });
  write(user(), good + "pasword = pw\n");
  for (int alert = 0; alert < 3; ++alert) EXPECT_FALSE(source.account_for_alert().has_value());
  ASSERT_EQ(told.size(), 1u);
  EXPECT_NE(told[0].find(user()), std::string::npos) << told[0];
  EXPECT_NE(told[0].find("line 5: unknown key 'pasword'"), std::string::npos) << told[0];

  // Another mistake (a new state of the file) is told again, once.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  write(user(), good + "password = pw\nport = 1\n");
  for (int alert = 0; alert < 2; ++alert) EXPECT_FALSE(source.account_for_alert().has_value());
  ASSERT_EQ(told.size(), 2u);
  EXPECT_NE(told[1].find("'port' given a second time"), std::string::npos) << told[1];

  // Fixed without a restart: the next alert has the account.
  write(user(), good + "password = pw\n");
  const std::optional<MailAccount> account = source.account_for_alert();
  ASSERT_TRUE(account.has_value());
  EXPECT_EQ(account->host, "smtp.example.org");
  EXPECT_EQ(told.size(), 2u);

  // Too open: refused, told once.
  chmod(user().c_str(), 0644);
  for (int alert = 0; alert < 2; ++alert) EXPECT_FALSE(source.account_for_alert().has_value());
  ASSERT_EQ(told.size(), 3u);
  EXPECT_NE(told[2].find("chmod 600"), std::string::npos) << told[2];
}

TEST_F(AccountFolders, AFailingPasswordCommandIsToldOnceUntilItWorksAgain) {
  std::vector<std::string> told;
  MailAccountSource source(built_in(), places(),
                           [&told](const std::string& message) { told.push_back(message); });
  write(user(), good + "password_command = exit 4\n");
  for (int alert = 0; alert < 3; ++alert) {
    const std::optional<MailAccount> account = source.account_for_alert();
    ASSERT_TRUE(account.has_value());
    const MailPassword password = obtain_mail_password(*account);
    ASSERT_FALSE(password.ok);
    source.report_password_failure(password.failure);
  }
  ASSERT_EQ(told.size(), 1u);
  EXPECT_NE(told[0].find("status 4"), std::string::npos) << told[0];
  EXPECT_NE(told[0].find(user()), std::string::npos) << told[0];

  source.password_succeeded();
  source.report_password_failure("again");
  EXPECT_EQ(told.size(), 2u);
}

TEST(MailPasswordTest, ComesFromTheFileTheCommandOrTheCredential) {
  MailAccount account = built_in();
  account.password = "from the file";
  MailPassword password = obtain_mail_password(account);
  EXPECT_TRUE(password.ok);
  EXPECT_EQ(password.password, "from the file");

  account.password.clear();
  account.password_command = "printf 'first line\\nsecond line\\n'";
  int pumped = 0;
  password = obtain_mail_password(account, [&pumped] { ++pumped; });
  EXPECT_TRUE(password.ok) << password.failure;
  EXPECT_EQ(password.password, "first line");
  EXPECT_GT(pumped, 0);

  // The failure text never carries the command's output.
  account.password_command = "echo leaked-secret; exit 1";
  password = obtain_mail_password(account);
  EXPECT_FALSE(password.ok);
  EXPECT_TRUE(password.password.empty());
  EXPECT_EQ(password.failure.find("leaked-secret"), std::string::npos) << password.failure;
}

}  // namespace
}  // namespace brimlow
