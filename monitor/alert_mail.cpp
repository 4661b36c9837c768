#include "monitor/alert_mail.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "mail/alert_message.h"
#include "mail/notice_message.h"
#include "mail/smtp_steps.h"

namespace brimlow {
namespace {

// Why a mail under way when the program closed went no further.
constexpr const char* kEndedWhileSending = "the program ended while it was being sent";

// The connection is followed step by step, and stopped by the mail's stop token, for the
// length of one alert only.
class DuringAlert {
 public:
  DuringAlert(SmtpConnection& connection, SmtpStepFollower& steps, std::stop_token stop)
      : connection_(connection) {
    connection_.trace = [&steps](const SmtpTraceEvent& event) { steps.follow(event); };
    connection_.stop = std::move(stop);
  }
  ~DuringAlert() {
    connection_.trace = {};
    connection_.stop = {};
  }
  DuringAlert(const DuringAlert&) = delete;
  DuringAlert& operator=(const DuringAlert&) = delete;

 private:
  SmtpConnection& connection_;
};

}  // namespace

AlertMailer::AlertMailer(Recipient recipient, SmtpConnection& connection,
                         MailAccountSource accounts, AlertLog log)
    : recipient_(std::move(recipient)),
      connection_(connection),
      accounts_(std::move(accounts)),
      log_(std::move(log)) {}

AlertMailer::AlertMailer(Recipient recipient, SmtpConnection& connection,
                         MailAccount account, AlertLog log)
    : AlertMailer(std::move(recipient), connection, MailAccountSource::fixed(std::move(account)),
                  std::move(log)) {}

void AlertMailer::send_alert(const Text& url, const Text& status, std::stop_token stop) {
  send_mail(stop, url, "alert", alert_subject(),
            [&](const MailAccount& account) { return alert_body(account, url, status); });
}

void AlertMailer::send_recovery(const Text& url, std::int64_t down_seconds,
                                std::stop_token stop) {
  send_mail(stop, url, "recovery notice", recovery_subject(), [&](const MailAccount& account) {
    return recovery_body(account, url, down_seconds);
  });
}

void AlertMailer::send_cert_warning(const CertWarning& warning, std::stop_token stop) {
  Text named = warning.urls.empty() ? Text() : warning.urls.front();
  if (warning.urls.size() > 1) {
    const std::size_t others = warning.urls.size() - 1;
    named += " and " + std::to_string(others) +
             (others == 1 ? " other address" : " other addresses");
  }
  send_mail(stop, named, "certificate warning", cert_warning_subject(), [&](const MailAccount& account) {
    return cert_warning_body(account, warning.urls, warning.hosts, warning.not_after_utc,
                             warning.days_left);
  });
}

void AlertMailer::send_mail(std::stop_token stop, const Text& url, const std::string& what,
                            const Text& subject, const BodyFor& body_for) {
  SmtpStepFollower steps;
  const DuringAlert during(connection_, steps, stop);
  // Half an account never sends: a broken file sends nothing, and the log says why.
  AccountForAlert read = accounts_.account_for_alert();
  if (!read.account) {
    log_.not_sent(url, read.refusal, what);
    return;
  }
  const MailAccount& account = *read.account;
  const Text relay = account.host + ':' + std::to_string(account.port);
  bool connected = false;
  {
    // The password lives only for the login; the file's copy goes with it.
    MailPassword password = obtain_mail_password(account, stop);
    std::fill(read.account->password.begin(), read.account->password.end(), '\0');
    if (!password.ok) {
      log_.not_sent(url,
                    stop.stop_requested() ? kEndedWhileSending
                                          : accounts_.report_password_failure(password.failure),
                    what);
      return;
    }
    accounts_.password_succeeded();
    // The last alert's connection ends before this one's steps are followed: its QUIT is
    // not this alert's failure.
    if (connection_.connected) smtp_close(connection_);
    steps.begin_step("connect to " + relay);
    connection_.tls_mode = account.tls_mode;
    connected =
        smtp_connect(connection_, account.host, account.port, account.sender, password.password);
    std::fill(password.password.begin(), password.password.end(), '\0');
  }
  if (!connected) {
    if (stop.stop_requested()) {
      log_.not_sent(url, kEndedWhileSending, what);
    } else {
      log_.failed(url, relay, steps.failure(kNoConnectionReason), what);
    }
    return;
  }
  const Text body = body_for(account);
  const Text to = recipient_();
  steps.begin_step("the message");
  const Text failure = smtp_send_mail(connection_, subject, body, to, account.sender,
                                      account.sender, account.sender, account.sender);
  if (failure.empty()) {
    log_.sent(url, relay, to + ", copies to " + account.sender, what);
  } else if (stop.stop_requested()) {
    // Cut short by the program's end, not refused by the relay.
    log_.not_sent(url, kEndedWhileSending, what);
  } else {
    log_.failed(url, relay, steps.failure(failure), what);
  }
}

std::string AlertMailer::check_account(std::stop_token stop) {
  AccountForAlert read = accounts_.account_for_alert();
  std::string problem = std::move(read.refusal);
  // Only a file's password command can fail; the password itself is dropped at once.
  if (read.account && !read.account->password_command.empty()) {
    MailPassword password = obtain_mail_password(*read.account, stop);
    std::fill(password.password.begin(), password.password.end(), '\0');
    if (!password.ok && stop.stop_requested()) {
      // Cut short by the program's end: nothing is known about the command.
    } else if (!password.ok) {
      problem = accounts_.report_password_failure(password.failure);
    } else {
      accounts_.password_succeeded();
    }
  }
  if (read.account) std::fill(read.account->password.begin(), read.account->password.end(), '\0');
  if (!problem.empty()) log_.account_unusable_at_switch_on(problem);
  return problem;
}

}  // namespace brimlow
