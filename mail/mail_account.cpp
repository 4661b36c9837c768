#include "mail/mail_account.h"

#include <utility>

#include "mail/credential.h"
#include "platform/shell_command.h"

namespace brimlow {

Text build_mail_password(const MailAccount& account, const std::function<void()>& pump_events) {
  return decipher_password(account.credential, account.key_source, account.xor_constant,
                           pump_events);
}

MailPassword obtain_mail_password(const MailAccount& account, const PumpEvents& pump) {
  MailPassword result;
  if (!account.password_command.empty()) {
    ShellCommandLine line =
        first_line_of_shell_command(account.password_command, kPasswordCommandTimeoutMs, pump);
    if (!line.ok) {
      result.failure = "the password command gave no password: " + line.failure;
      return result;
    }
    result.password = std::move(line.line);
  } else if (!account.password.empty()) {
    result.password = account.password;
  } else {
    result.password = build_mail_password(account, pump);
  }
  result.ok = true;
  return result;
}

}  // namespace brimlow
