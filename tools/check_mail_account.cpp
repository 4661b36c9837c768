// check_mail_account: run after building for your own mail account, before trusting the
// program's silent alerts. It logs in with the account built into this build, exactly as
// an alert does, and sends one test alert card to the mailbox given.
//
//   check_mail_account MAILBOX
//
// Prints every step of the exchange (the password and the login lines' content never) and
// ends with a one-line verdict; the exit code is 0 when the server accepted the card.

#include <iostream>

#include "mail/mail_account.h"
#include "platform/process.h"
#include "tools/mail_account_check.h"

int main(int argc, char** argv) {
  brimlow::ignore_broken_pipe_signal();
  if (argc != 2 || argv[1][0] == '\0' || argv[1][0] == '-') {
    std::cerr << "usage: check_mail_account MAILBOX\n"
                 "  Logs in with this build's mail account (BRIMLOW_SMTP_*) and sends one test "
                 "alert to MAILBOX.\n";
    return 2;
  }
  std::cout << std::unitbuf;  // each step shows as it happens, even into a pipe
  return brimlow::check_mail_account(brimlow::built_in_mail_account(), argv[1], std::cout);
}
