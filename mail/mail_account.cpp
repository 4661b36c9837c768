/*
 * Produces the password for one login from an account: the first output line of a password command
 * when one is set, else the file's password, else the deciphered built-in credential.
 */
#include "mail/mail_account.h"

#include <utility>

#include "mail/credential.h"
#include "platform/shell_command.h"

namespace brimlow {

Text build_mail_password(const MailAccount& account) {
  return decipher_password(account.credential, account.key_source, account.xor_constant);
}

MailPassword obtain_mail_password(const MailAccount& account, const std::stop_token& stop) {
  MailPassword result;
  // The command takes precedence over a written password. A failed command fails the whole call
  // and does not fall back to the other two.
  if (!account.password_command.empty()) {
    ShellCommandLine line =
        first_line_of_shell_command(account.password_command, kPasswordCommandTimeoutMs, stop);
    if (!line.ok) {
      result.failure = "the password command gave no password: " + line.failure;
      return result;
    }
    result.password = std::move(line.line);
  } else if (!account.password.empty()) {
    result.password = account.password;
  } else {
    result.password = build_mail_password(account);
  }
  result.ok = true;
  return result;
}

}  // namespace brimlow
