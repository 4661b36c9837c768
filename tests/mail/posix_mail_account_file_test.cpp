// The account file on POSIX: a file that the group or others may read or write is refused
// with the fix in the message, and the password command runs through /bin/sh.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "mail/mail_account_file.h"
#include "tests/mail/account_folders.h"
#include "tests/support/stop_soon.h"
#include "tests/support/unprivileged_user.h"

namespace brimlow {
namespace {

using testing_support::AccountFolders;
using testing_support::built_in;

const std::string good = testing_support::kGood;

TEST_F(AccountFolders, AFileOthersMayReadOrWriteIsRefusedWithTheFix) {
  for (const mode_t mode : {0640, 0604, 0620, 0602, 0644}) {
    write(user(), good + "password = pw\n");
    ASSERT_EQ(chmod(user().c_str(), mode), 0);
    const MailAccountChoice choice = choose_mail_account(built_in(), places());
    EXPECT_EQ(choice.source, MailAccountChoice::Source::kRefused) << std::oct << mode;
    EXPECT_NE(choice.failure.find(user()), std::string::npos) << choice.failure;
    // The one fix that keeps the other keys: no rewrite is offered.
    EXPECT_TRUE(choice.failure.ends_with(". Fix: chmod 600 " + user())) << choice.failure;
    EXPECT_EQ(choice.failure.find("brimlow-mail-setup"), std::string::npos) << choice.failure;
  }
  // A refused file beside the program does not fall back to the user's file either.
  write(user(), good + "password = pw\n");
  write(beside(), good + "password = pw\n");
  ASSERT_EQ(chmod(beside().c_str(), 0644), 0);
  EXPECT_EQ(choose_mail_account(built_in(), places()).source, MailAccountChoice::Source::kRefused);
}

// Another user's file in the user's place: neither chmod nor --fix-access mends that, only a
// copy of the user's own.
TEST_F(AccountFolders, AFileOfAnotherUserIsRefusedAndACopyOfOnesOwnIsTheFix) {
  const testing_support::UnprivilegedUser other = testing_support::unprivileged_user();
  if (!other.drop) GTEST_SKIP() << "needs root to give a file to another user";
  write(user(), good + "password = pw\n");
  ASSERT_EQ(chown(user().c_str(), other.uid, other.gid), 0);
  const MailAccountChoice choice = choose_mail_account(built_in(), places());
  EXPECT_EQ(choice.source, MailAccountChoice::Source::kRefused);
  EXPECT_NE(choice.failure.find("belongs to"), std::string::npos) << choice.failure;
  EXPECT_EQ(choice.failure.find("chmod"), std::string::npos) << choice.failure;
  EXPECT_NE(choice.failure.find("Fix: it must be your own: copy its lines into a new file"),
            std::string::npos)
      << choice.failure;
  EXPECT_EQ(choice.failure.find("brimlow-mail-setup"), std::string::npos) << choice.failure;
}

TEST_F(AccountFolders, AFileOpenedToOthersLaterIsToldOnce) {
  std::vector<std::string> told;
  MailAccountSource source(built_in(), places(),
                           [&told](const std::string& message) { told.push_back(message); });
  write(user(), good + "password = pw\n");
  ASSERT_TRUE(source.account_for_alert().account.has_value());
  ASSERT_EQ(chmod(user().c_str(), 0644), 0);
  for (int alert = 0; alert < 2; ++alert) {
    const AccountForAlert got = source.account_for_alert();
    EXPECT_FALSE(got.account.has_value());
    EXPECT_NE(got.refusal.find("chmod 600"), std::string::npos) << got.refusal;
  }
  ASSERT_EQ(told.size(), 1u);
  EXPECT_NE(told[0].find("chmod 600"), std::string::npos) << told[0];
}

TEST(MailPasswordTest, ComesFromTheFileTheCommandOrTheCredential) {
  MailAccount account = built_in();
  account.password = "from the file";
  MailPassword password = obtain_mail_password(account);
  EXPECT_TRUE(password.ok);
  EXPECT_EQ(password.password, "from the file");

  account.password.clear();
  account.password_command = "printf 'first line\\nsecond line\\n'";
  password = obtain_mail_password(account);
  EXPECT_TRUE(password.ok) << password.failure;
  EXPECT_EQ(password.password, "first line");

  // A command still running when the program closes is given up at once, as at its
  // time-out (the command's own test shows it is killed).
  account.password_command = "sleep 30";
  {
    testing_support::StopSoon stop;
    password = obtain_mail_password(account, stop.token());
    EXPECT_LT(stop.elapsed(), testing_support::kStoppedWithin);
  }
  EXPECT_FALSE(password.ok);
  EXPECT_NE(password.failure.find("did not finish"), std::string::npos) << password.failure;

  // The failure text never carries the command's output.
  account.password_command = "echo leaked-secret; exit 1";
  password = obtain_mail_password(account);
  EXPECT_FALSE(password.ok);
  EXPECT_TRUE(password.password.empty());
  EXPECT_EQ(password.failure.find("leaked-secret"), std::string::npos) << password.failure;
}

}  // namespace
}  // namespace brimlow
