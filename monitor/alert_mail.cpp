#include "monitor/alert_mail.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "mail/alert_message.h"
#include "mail/notice_message.h"
#include "mail/smtp_steps.h"

namespace brimlow {
namespace {

// The connection is followed step by step for the length of one alert only.
class DuringAlert {
 public:
  DuringAlert(SmtpConnection& connection, SmtpStepFollower& steps) : connection_(connection) {
    connection_.trace = [&steps](const SmtpTraceEvent& event) { steps.follow(event); };
  }
  ~DuringAlert() { connection_.trace = {}; }
  DuringAlert(const DuringAlert&) = delete;
  DuringAlert& operator=(const DuringAlert&) = delete;

 private:
  SmtpConnection& connection_;
};

}  // namespace

AlertMailer::AlertMailer(MonitorWindow& runtime, SmtpConnection& connection,
                         MailAccountSource accounts, AlertLog log)
    : runtime_(runtime),
      connection_(connection),
      accounts_(std::move(accounts)),
      log_(std::move(log)) {}

AlertMailer::AlertMailer(MonitorWindow& runtime, SmtpConnection& connection,
                         MailAccount account, AlertLog log)
    : AlertMailer(runtime, connection, MailAccountSource::fixed(std::move(account)),
                  std::move(log)) {}

void AlertMailer::send_alert(const Text& url, const Text& status) {
  send_mail(url, "alert", alert_subject(),
            [&](const MailAccount& account) { return alert_body(account, url, status); });
}

void AlertMailer::send_recovery(const Text& url, std::int64_t down_seconds) {
  send_mail(url, "recovery notice", recovery_subject(), [&](const MailAccount& account) {
    return recovery_body(account, url, down_seconds);
  });
}

void AlertMailer::send_cert_warning(const CertWarning& warning) {
  Text named = warning.urls.empty() ? Text() : warning.urls.front();
  if (warning.urls.size() > 1) {
    const std::size_t others = warning.urls.size() - 1;
    named += " and " + std::to_string(others) +
             (others == 1 ? " other address" : " other addresses");
  }
  send_mail(named, "certificate warning", cert_warning_subject(), [&](const MailAccount& account) {
    return cert_warning_body(account, warning.urls, warning.hosts, warning.not_after_utc,
                             warning.days_left);
  });
}

void AlertMailer::send_mail(const Text& url, const std::string& what, const Text& subject,
                            const BodyFor& body_for) {
  SmtpStepFollower steps;
  const DuringAlert during(connection_, steps);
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
    MailPassword password = obtain_mail_password(account);
    std::fill(read.account->password.begin(), read.account->password.end(), '\0');
    if (!password.ok) {
      log_.not_sent(url, accounts_.report_password_failure(password.failure), what);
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
    log_.failed(url, relay, steps.failure(kNoConnectionReason), what);
    return;
  }
  const Text body = body_for(account);
  const Text to = runtime_.get_control_text(Control::编辑框_邮箱);
  steps.begin_step("the message");
  const Text failure = smtp_send_mail(connection_, subject, body, to, account.sender,
                                      account.sender, account.sender, account.sender);
  if (failure.empty()) {
    log_.sent(url, relay, to + ", copies to " + account.sender, what);
  } else {
    log_.failed(url, relay, steps.failure(failure), what);
  }
}

std::string AlertMailer::check_account() {
  AccountForAlert read = accounts_.account_for_alert();
  std::string problem = std::move(read.refusal);
  // Only a file's password command can fail; the password itself is dropped at once.
  if (read.account && !read.account->password_command.empty()) {
    MailPassword password = obtain_mail_password(*read.account);
    std::fill(password.password.begin(), password.password.end(), '\0');
    if (!password.ok) {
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
