#pragma once
// The operator's mail account: fixed when the program is built (CMake cache variables
// BRIMLOW_SMTP_* and BRIMLOW_*_URL) or read from the account file (mail_account_file.h),
// and the building of its password before each login.

#include <cstdint>
#include <stop_token>

#include "base/text.h"
#include "mail/smtp_tls_mode.h"

namespace brimlow {

struct MailAccount {
  Text host;        // relay host name or dotted IPv4 address
  int port;         // relay port
  Text sender;      // login user, and From, Cc, Bcc and Reply-To of every alert
  Text credential;  // enciphered password: hex digits, then the nine-digit check
  Text key_source;  // the key in reading order; the key proper is its reverse
  std::int64_t xor_constant;  // combined with each enciphered byte
  Text site_url;     // the alert's links to the operator's site
  Text contact_url;  // the alert's "contact the author" link
  SmtpTlsMode tls_mode = SmtpTlsMode::kOff;  // plain, STARTTLS or TLS from the first byte
  // From an account file: the password as written there, or a command that prints it.
  // Both empty: the built-in credential above.
  Text password = {};
  Text password_command = {};
};

// The account this build was configured with (library mail_account_builtin).
MailAccount built_in_mail_account();

// Deciphers the account's password in the calling order the stored form was made for:
// reverse the key source, decipher, reverse the result. Empty when the check fails (the
// mail then goes out without a login). The caller drops the password right after the login.
Text build_mail_password(const MailAccount& account);

// A password command gets this long to print the password.
inline constexpr int kPasswordCommandTimeoutMs = 10000;

struct MailPassword {
  bool ok = false;
  Text password;  // may be empty for the built-in account: the mail then goes out without a login
  Text failure;   // not ok: why the password command gave none (never its output)
};

// The password for one login, whichever way the account holds it: the built-in
// credential (build_mail_password), the file's password, or the first line printed by the
// file's password command (run through the shell with a time-out; a stop request kills it
// and fails as the time-out does). The caller wipes it right after the login.
MailPassword obtain_mail_password(const MailAccount& account, const std::stop_token& stop = {});

}  // namespace brimlow
