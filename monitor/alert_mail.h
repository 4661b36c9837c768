#pragma once
// The alert mail: one message per first failure after a success, from the mail account
// (the account file's, else the built-in one) to the mailbox typed into the window, with
// copies to the account itself.

#include "mail/mail_account.h"
#include "mail/mail_account_file.h"
#include "mail/smtp_client.h"
#include "runtime/monitor_window.h"

namespace brimlow {

class AlertMailer {
 public:
  // `connection` is the process-wide SMTP connection; an alert leaves it open and the next
  // alert (or the process exit) ends it with QUIT.
  // `accounts` is asked for the account at every alert, so a fixed account file takes
  // effect without a restart; no account (a broken file) sends nothing.
  AlertMailer(MonitorWindow& runtime, SmtpConnection& connection, MailAccountSource accounts);
  // Always the same account.
  AlertMailer(MonitorWindow& runtime, SmtpConnection& connection, MailAccount account);

  // Builds the password afresh, logs in, and sends the alert to the text of 编辑框_邮箱.
  // Failures are silent: nothing is shown and nothing is retried. Window events are
  // dispatched throughout (the runtime's pump), so the window never freezes on the relay.
  void send_alert(const Text& url, const Text& status);

 private:
  MonitorWindow& runtime_;
  SmtpConnection& connection_;
  MailAccountSource accounts_;
};

}  // namespace brimlow
