#pragma once
// The alert mail: one message per first failure after a success, from the mail account
// (the settings file's, else the built-in one) to the mailbox typed into the window, with
// copies to the account itself; and the notices beside it (back up, a certificate about to
// expire), sent the same way. Every mail's outcome goes to the alert log.

#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>

#include "mail/mail_account.h"
#include "mail/mail_account_file.h"
#include "mail/smtp_client.h"
#include "notify/alert_log.h"
#include "notify/cert_expiry.h"

namespace brimlow {

class AlertMailer {
 public:
  // The mailbox typed into the window as it stands now: asked at every mail.
  using Recipient = std::function<Text()>;

  // `connection` is the process-wide SMTP connection; an alert leaves it open and the next
  // alert (or the process exit) ends it with QUIT.
  // `accounts` is asked for the account at every alert, so a fixed account file takes
  // effect without a restart; no account (a broken file) sends nothing.
  AlertMailer(Recipient recipient, SmtpConnection& connection, MailAccountSource accounts,
              AlertLog log = {});
  // Always the same account.
  AlertMailer(Recipient recipient, SmtpConnection& connection, MailAccount account,
              AlertLog log = {});

  // Builds the password afresh, logs in, and sends the alert to the recipient (the text of
  // 编辑框_邮箱). The window shows nothing of the outcome and nothing is retried; the log
  // gets one line: sent, failed at which step, or why the account could not be used. Runs
  // on the mail's own thread, never the window's.
  // A stop request (the program closing) ends the exchange or the password command at its
  // next wait.
  void send_alert(const Text& url, const Text& status, std::stop_token stop = {});

  // The notices, sent like the alert (account read afresh, password, log line): `url`
  // answers again after `down_seconds`; a certificate, used by the warning's addresses,
  // is about to end (the log names its first address and counts the others).
  void send_recovery(const Text& url, std::int64_t down_seconds, std::stop_token stop = {});
  void send_cert_warning(const CertWarning& warning, std::stop_token stop = {});

  // Whether an alert could get its account and password now: empty when it could (or when
  // there is no account file, the built-in account), else which file and why not, also
  // written to the log. Runs the password command, if the file names one; a stop request ends it.
  std::string check_account(std::stop_token stop = {});

 private:
  using BodyFor = std::function<Text(const MailAccount& account)>;
  // One mail about `url`, named `what` in the log, with `subject` and the body made for the
  // account in force.
  void send_mail(std::stop_token stop, const Text& url, const std::string& what,
                 const Text& subject, const BodyFor& body_for);

  Recipient recipient_;
  SmtpConnection& connection_;
  MailAccountSource accounts_;
  AlertLog log_;
};

}  // namespace brimlow
