// check_mail_account: run before trusting the program's silent alerts. It logs in with the
// account the program would use now (the account file's when there is one, otherwise the
// one built into this build), exactly as an alert does, and sends one test alert card to
// the mailbox given.
//
//   check_mail_account MAILBOX
//
// Says first which account it checks, then prints every step of the exchange (the
// password and the login lines' content never) and ends with a one-line verdict; the exit
// code is 0 when the server accepted the card.

#include <iostream>

#include "mail/mail_account.h"
#include "mail/mail_account_file.h"
#include "platform/process.h"
#include "platform/tls_trust.h"
#include "tools/mail_account_check.h"

int main(int argc, char** argv) {
  brimlow::start_tls_library();  // before anything reads an OpenSSL configuration file
  brimlow::ignore_write_failure_signals();
  if (argc != 2 || argv[1][0] == '\0' || argv[1][0] == '-') {
    std::cerr << "usage: check_mail_account MAILBOX\n"
                 "  Logs in with the mail account alerts use (the account file's, else this "
                 "build's BRIMLOW_SMTP_*) and sends one test alert to MAILBOX.\n";
    return 2;
  }
  std::cout << std::unitbuf;  // each step shows as it happens, even into a pipe
  const brimlow::MailAccountChoice choice = brimlow::choose_mail_account(
      brimlow::built_in_mail_account(), brimlow::mail_account_file_places());
  switch (choice.source) {
    case brimlow::MailAccountChoice::Source::kRefused:
      std::cout << "account file " << choice.path << '\n'
                << "verdict: FAILED at account file: " << choice.failure << '\n';
      return 1;
    case brimlow::MailAccountChoice::Source::kFile:
      std::cout << "account file " << choice.path << '\n';
      break;
    case brimlow::MailAccountChoice::Source::kBuiltIn:
      if (choice.path.empty()) {
        std::cout << "built-in account (no account file)\n";
      } else {
        std::cout << "built-in account (" << choice.path << " names no mail account)\n";
      }
      break;
  }
  return brimlow::check_mail_account(choice.account, argv[1], std::cout);
}
