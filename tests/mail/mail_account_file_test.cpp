// The account file: its parser as a table of cases, where it is looked for (the settings
// file's name and the earlier one at each place), a file without mail keys, the set-up
// tool's rewrite that keeps the other lines, and a broken file told once per change rather
// than per alert.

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
        ParseCase{"unknown key lists the notices' keys too", good + "pasword = pw\n",
                  "contact_url, wecom_webhook, dingtalk_webhook, dingtalk_secret, "
                  "feishu_webhook, feishu_secret, robot_keyword, notify_recovery, mail_alerts, "
                  "cert_warn_days, parallel_checks)"},
        ParseCase{"a notice key misspelt stops the mail like any unknown key",
                  good + "password = pw\nnotify_recovry = yes\n",
                  "line 6: unknown key 'notify_recovry'"},
        // Their values are notify_settings' to judge: bad, empty or twice, the mail goes.
        ParseCase{"the notices' keys, whatever their values",
                  good + "password = pw\nwecom_webhook = http://plain.test/\nnotify_recovery = "
                         "maybe\nmail_alerts =\ncert_warn_days = -3\ncert_warn_days = 1\n"
                         "dingtalk_secret = \nrobot_keyword = 监控\n",
                  nullptr},
        ParseCase{"a link alone is a mail key: the account must be whole",
                  "site_url = https://a.test/\nwecom_webhook = k\n", "no 'host' line"},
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

// Robots only, or nothing at all: the built-in account goes on sending.
TEST(MailAccountParseTest, AFileWithoutMailKeysIsNoAccountAndNoFailure) {
  for (const std::string& text :
       {std::string(), std::string("# nothing yet\n\n"),
        std::string("wecom_webhook = 0123-abcd\nrobot_keyword = 监控\nnotify_recovery = yes\n")}) {
    const MailAccountParse parsed = parse_mail_account_file(text, built_in());
    EXPECT_FALSE(parsed.account.has_value()) << text;
    EXPECT_TRUE(parsed.no_mail_keys) << text;
    EXPECT_EQ(parsed.failure, "") << text;
  }
  const MailAccountParse partial = parse_mail_account_file("host = h\n", built_in());
  EXPECT_FALSE(partial.no_mail_keys);
  EXPECT_NE(partial.failure, "");
}

struct RewriteCase {
  const char* name;
  std::string existing;
  std::string expected_after_header;
};

void PrintTo(const RewriteCase& c, std::ostream* out) { *out << c.name; }

class SettingsRewriteTest : public ::testing::TestWithParam<RewriteCase> {};

MailAccount new_account() {
  MailAccount account = built_in();
  account.host = "smtp.new.test";
  account.port = 587;
  account.tls_mode = SmtpTlsMode::kStartTls;
  account.sender = "me@new.test";
  account.password = "pw";
  account.site_url.clear();
  account.contact_url.clear();
  return account;
}

const std::string kNewKeys =
    "host = smtp.new.test\nport = 587\ntls = starttls\nsender = me@new.test\npassword = pw\n";

// The set-up tool's rewrite: the header once, the new account where the old one began,
// every other line (comments, blank lines, the notices' keys, even CR LF) as it was.
TEST_P(SettingsRewriteTest, KeepsEveryOtherLineInItsPlace) {
  const RewriteCase& c = GetParam();
  const std::string text = settings_file_with_account(c.existing, new_account());
  const std::string header = format_mail_account_file(new_account()).substr(
      0, format_mail_account_file(new_account()).find("host = "));
  ASSERT_EQ(text.rfind(header, 0), 0u) << text;
  EXPECT_EQ(text.substr(header.size()), c.expected_after_header);
  const MailAccountParse parsed = parse_mail_account_file(text, built_in());
  ASSERT_TRUE(parsed.account.has_value()) << parsed.failure;
  EXPECT_EQ(parsed.account->host, "smtp.new.test");
}

INSTANTIATE_TEST_SUITE_P(
    Files, SettingsRewriteTest,
    ::testing::Values(
        RewriteCase{"no file yet", "", kNewKeys},
        RewriteCase{"robots only: the account goes first",
                    "# robots\nwecom_webhook = k\n", kNewKeys + "\n# robots\nwecom_webhook = k\n"},
        RewriteCase{"the account between other lines",
                    "notify_recovery = yes\n# mine\nhost = old\nport = 25\n# how\ntls = off\n"
                    "sender = o@x\npassword_command = pass smtp\nsite_url = http://s.test/\n"
                    "cert_warn_days = 7\n",
                    "notify_recovery = yes\n# mine\n" + kNewKeys +
                        "# how\nsite_url = http://s.test/\ncert_warn_days = 7\n"},
        RewriteCase{"links the account does not name stay where they are",
                    "contact_url = http://c.test/\nhost = old\nport = 25\ntls = off\n"
                    "sender = o@x\npassword = old\nsite_url = http://s.test/\n",
                    "contact_url = http://c.test/\n" + kNewKeys + "site_url = http://s.test/\n"},
        RewriteCase{"the earlier tool's header and a byte-order mark go",
                    "\xEF\xBB\xBF# Brimlow's mail account: alerts go out through it (written by "
                    "brimlow-mail-setup).\n# Keep this file private to you (chmod 600): it holds "
                    "the password or its command.\nhost = old\nport = 25\ntls = off\nsender = "
                    "o@x\npassword = old\nmail_alerts = per_address\n",
                    kNewKeys + "mail_alerts = per_address\n"},
        RewriteCase{"CR LF lines and a last line without its end",
                    "robot_keyword = 监控\r\nhost = old\r\n\r\ncert_warn_days = off",
                    "robot_keyword = 监控\r\n" + kNewKeys + "\r\ncert_warn_days = off\n"}),
    testing_support::CaseName());

// A link given to the set-up tool takes the file's place; the other one stays.
TEST(SettingsRewriteTest, ALinkTheAccountNamesReplacesTheFilesOwn) {
  MailAccount account = new_account();
  account.site_url = "https://new.test/";
  const std::string text = settings_file_with_account(
      "site_url = https://old.test/\ncontact_url = https://old.test/c\nwecom_webhook = k\n",
      account);
  EXPECT_EQ(text.find("old.test/\n"), std::string::npos) << text;
  const MailAccountParse parsed = parse_mail_account_file(text, built_in());
  ASSERT_TRUE(parsed.account.has_value()) << parsed.failure;
  EXPECT_EQ(parsed.account->site_url, "https://new.test/");
  EXPECT_EQ(parsed.account->contact_url, "https://old.test/c");
}

struct AccessFixCase {
  const char* name;
  PrivateFileRead::Status status;
  const char* quick_fix;  // the system's command, as the platform gives it
  bool owned_by_caller;
  bool users_own_file;  // the file is the one the set-up tool writes by default
  const char* expected;  // "PATH" stands for the file's path
};

void PrintTo(const AccessFixCase& c, std::ostream* out) { *out << c.name; }

class SettingsAccessFixTest : public ::testing::TestWithParam<AccessFixCase> {};

// The fix the refusal names keeps every byte of the file: chmod where the system has it
// (POSIX), the set-up tool's --fix-access where it has none (Windows), never a rewrite.
TEST_P(SettingsAccessFixTest, NamesAFixThatKeepsTheFile) {
  const AccessFixCase& c = GetParam();
  const std::string path = c.users_own_file ? user_settings_file() : "/elsewhere/brimlow.conf";
  ASSERT_FALSE(path.empty());
  PrivateFileRead read;
  read.status = c.status;
  read.failure = "Everyone may read it";
  read.quick_fix = c.quick_fix;
  read.owned_by_caller = c.owned_by_caller;
  std::string expected = c.expected;
  if (const std::size_t at = expected.find("PATH"); at != std::string::npos) {
    expected.replace(at, 4, path);
  }
  EXPECT_EQ(settings_file_access_fix(path, read), expected);
  if (c.status == PrivateFileRead::Status::kOpenToOthers) {
    const std::string message = unusable_settings_file("settings file " + path, {path, read});
    EXPECT_TRUE(message.ends_with("Fix: " + expected)) << message;
    EXPECT_EQ(message.find("anew"), std::string::npos) << message;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsAccessFixTest,
    ::testing::Values(
        AccessFixCase{"posix_mode", PrivateFileRead::Status::kOpenToOthers, "chmod 600 x", true,
                      false, "chmod 600 x"},
        AccessFixCase{"windows_users_file", PrivateFileRead::Status::kOpenToOthers, "", true,
                      true,
                      "make it private to you with brimlow-mail-setup --fix-access, which "
                      "keeps every byte"},
        AccessFixCase{"windows_file_elsewhere", PrivateFileRead::Status::kOpenToOthers, "", true,
                      false,
                      "make it private to you with brimlow-mail-setup --fix-access --file "
                      "PATH, which keeps every byte"},
        AccessFixCase{"another_users_file", PrivateFileRead::Status::kOpenToOthers, "", false,
                      true,
                      "it must be your own: copy its lines into a new file of yours in its "
                      "place, readable by you only"},
        AccessFixCase{"unreadable_has_no_access_fix", PrivateFileRead::Status::kFailed, "", true,
                      true, ""}),
    testing_support::CaseName());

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

struct PlaceCase {
  const char* name;
  std::vector<int> present;  // indexes into places(): brimlow.conf and the earlier file at
                             // the program, then at the user's folder
  int chosen;
};

void PrintTo(const PlaceCase& c, std::ostream* out) { *out << c.name; }

class SettingsPlacesTest : public AccountFolders, public ::testing::WithParamInterface<PlaceCase> {};

// At each place brimlow.conf comes first and the earlier name only where it is absent; the
// program's folder comes before the user's.
TEST_P(SettingsPlacesTest, TheFirstFileFoundHoldsTheAccount) {
  const PlaceCase& c = GetParam();
  for (const int index : c.present) {
    write(places()[index], good + "password = file" + std::to_string(index) + "\n");
  }
  const MailAccountChoice choice = choose_mail_account(built_in(), places());
  ASSERT_EQ(choice.source, MailAccountChoice::Source::kFile) << choice.failure;
  EXPECT_EQ(choice.path, places()[c.chosen]);
  EXPECT_EQ(choice.account.password, "file" + std::to_string(c.chosen));
}

INSTANTIATE_TEST_SUITE_P(
    Places, SettingsPlacesTest,
    ::testing::Values(PlaceCase{"each alone: new beside", {0}, 0},
                      PlaceCase{"each alone: earlier beside", {1}, 1},
                      PlaceCase{"each alone: new user", {2}, 2},
                      PlaceCase{"each alone: earlier user", {3}, 3},
                      PlaceCase{"new before earlier beside the program", {0, 1}, 0},
                      PlaceCase{"new before earlier in the user's folder", {2, 3}, 2},
                      PlaceCase{"an earlier file beside beats the user's new one", {1, 2}, 1},
                      PlaceCase{"all four", {0, 1, 2, 3}, 0}),
    testing_support::CaseName());

TEST(SettingsPlacesTest, TheProgramsFolderThenTheUsersWithBothNames) {
  const std::vector<SettingsPlace> places = settings_places();
  ASSERT_FALSE(places.empty());
  const SettingsPlace& user = places.back();
  EXPECT_EQ(user.file, user_settings_file());
  EXPECT_EQ(user.file, path_in_folder(user_config_folder(), "brimlow.conf"));
  EXPECT_EQ(user.earlier_file, path_in_folder(user_config_folder(), "mail.conf"));
  if (places.size() == 2) {
    EXPECT_EQ(places[0].earlier_file.substr(places[0].earlier_file.size() - 17),
              "brimlow-mail.conf");
  }
  const std::vector<std::string> paths = settings_file_paths(places);
  ASSERT_EQ(paths.size(), places.size() * 2);
  EXPECT_EQ(paths.back(), user.earlier_file);
  EXPECT_EQ(mail_account_file_places(), paths);
}

// A settings file with robots only: the built-in account sends, and a broken password of
// the built-in account is not blamed on that file.
TEST_F(AccountFolders, ARobotsOnlyFileLeavesTheBuiltInAccount) {
  write(user_settings(), "wecom_webhook = 0123-abcd\ncert_warn_days = 7\n");
  write(user(), good + "password = earlier\n");  // not read: brimlow.conf is there
  const MailAccountChoice choice = choose_mail_account(built_in(), places());
  EXPECT_EQ(choice.source, MailAccountChoice::Source::kBuiltIn);
  EXPECT_EQ(choice.path, user_settings());
  EXPECT_EQ(choice.account.host, built_in().host);
  EXPECT_EQ(choice.account.credential, built_in().credential);

  std::vector<std::string> told;
  MailAccountSource source(built_in(), places(),
                           [&told](const std::string& message) { told.push_back(message); });
  const AccountForAlert got = source.account_for_alert();
  ASSERT_TRUE(got.account.has_value()) << got.refusal;
  EXPECT_EQ(got.account->host, built_in().host);
  EXPECT_EQ(source.last_path(), "");
  EXPECT_EQ(source.report_password_failure("no password").rfind("the built-in mail account", 0),
            0u);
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
