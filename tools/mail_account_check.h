#pragma once
// The mail check: logs in to a mail account exactly as an alert does and sends one alert
// card to a mailbox, printing every step of the exchange (never the password or the login
// lines' content) and a one-line verdict. check_mail_account runs it for the built-in
// account; the tests run it for a local one.

#include <ostream>

#include "base/text.h"
#include "mail/mail_account.h"

namespace brimlow {

// The test address and status the card names, so nobody takes it for a real failure.
inline constexpr const char* kCheckAddress = "http://check-mail-account.invalid/";
inline constexpr const char* kCheckStatus = "test alert from check_mail_account, nothing is down";

// Writes the steps and, last, one line starting "verdict: OK" or "verdict: FAILED at <step>:
// <server's reply or reason>". Returns the process exit code: 0 when the server accepted
// the card, 1 otherwise. `test_ca_file` (tests only) is trusted besides the system's store.
int check_mail_account(const MailAccount& account, const Text& mailbox, std::ostream& out,
                       const Text& test_ca_file = {});

}  // namespace brimlow
