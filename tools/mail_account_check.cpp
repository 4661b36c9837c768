/*
 * Runs one end-to-end check of a mail account. It prints the account, obtains the password, then
 * connects and logs in over SMTP. StepPrinter echoes each trace event and, through its
 * SmtpStepFollower, remembers which step a failure belongs to. set_step must be called before each
 * phase so that failure() names that phase. The trace lambda also watches for reply 235 to learn
 * whether a login took place. Returns 0 only after the test alert was accepted, and 1 at every
 * failure point.
 */
#include "tools/mail_account_check.h"

#include <algorithm>
#include <string>
#include <utility>

#include "mail/alert_message.h"
#include "mail/smtp_client.h"
#include "mail/smtp_steps.h"

namespace brimlow {
namespace {

// In kOff the label warns that the password travels readable; every other mode uses
// smtp_tls_mode_name.
const char* mode_name(SmtpTlsMode mode) {
  return mode == SmtpTlsMode::kOff ? "off (plain text: the password travels readable)"
                                   : smtp_tls_mode_name(mode);
}

// Prints each event of the trace as it comes; the follower keeps the step a failure is
// blamed on.
class StepPrinter {
 public:
  explicit StepPrinter(std::ostream& out) : out_(out) {}

  void operator()(const SmtpTraceEvent& event) {
    // The follower sees every event before printing. Replies print the text the follower returns,
    // while sent lines print event.text as is.
    const Text shown = follower_.follow(event);
    switch (event.kind) {
      case SmtpTraceEvent::Kind::kSent:
        out_ << "  C: " << event.text << '\n';
        break;
      case SmtpTraceEvent::Kind::kReply:
        out_ << "  S: " << shown << '\n';
        break;
      case SmtpTraceEvent::Kind::kTls:
        // A TLS event with code 0 prints as established, and any nonzero code prints as a failure.
        out_ << (event.code == 0 ? "  TLS: " : "  TLS failed: ") << event.text << '\n';
        break;
    }
  }

  // Delegates to the follower; both callers put its result right after "verdict: FAILED at ".
  Text failure(const Text& fallback) const { return follower_.failure(fallback); }
  void set_step(const Text& step) { follower_.begin_step(step); }

 private:
  std::ostream& out_;
  SmtpStepFollower follower_;
};

}  // namespace

int check_mail_account(const MailAccount& account, const Text& mailbox, std::ostream& out,
                       const Text& test_ca_file) {
  out << "account " << account.sender << " at " << account.host << ':' << account.port
      << ", TLS " << mode_name(account.tls_mode) << '\n';
  MailPassword obtained = obtain_mail_password(account);
  // A failing password command is reported first, before the password's content is looked at.
  if (!obtained.ok) {
    out << "verdict: FAILED at password command: " << obtained.failure << '\n';
    return 1;
  }
  Text password = std::move(obtained.password);
  // An ok result with an empty password is reported as a credential that does not match its key
  // source and constant.
  if (password.empty()) {
    out << "verdict: FAILED at credential: the stored credential does not match its key source "
           "and constant (BRIMLOW_SMTP_CREDENTIAL, BRIMLOW_SMTP_KEY_SOURCE, BRIMLOW_SMTP_XOR)\n";
    return 1;
  }
  // The order of these tests decides which origin is named: command, then file password, then
  // deciphered credential. The password itself never prints.
  const char* origin = !account.password_command.empty() ? "password command ran"
                       : !account.password.empty()       ? "password taken from the file"
                                                         : "credential deciphered";
  out << "  " << origin << " (not shown)\n";

  SmtpConnection connection;
  connection.tls_mode = account.tls_mode;
  connection.test_ca_file = test_ca_file;
  StepPrinter printer(out);
  bool logged_in = false;
  // Captures printer and logged_in by reference; both outlive every use of connection within this
  // function.
  connection.trace = [&](const SmtpTraceEvent& event) {
    if (event.kind == SmtpTraceEvent::Kind::kReply && event.code == 235) logged_in = true;
    printer(event);
  };

  // Setting the step before connecting makes a connect or login failure blame this step.
  printer.set_step("connect to " + account.host + ':' + std::to_string(account.port));
  out << "  connecting to " << account.host << ':' << account.port << '\n';
  const bool connected =
      smtp_connect(connection, account.host, account.port, account.sender, password);
  // Wipes the local copy right after connecting, whether or not the connection succeeded, since no
  // later step needs it.
  std::fill(password.begin(), password.end(), '\0');
  if (!connected) {
    out << "verdict: FAILED at "
        << printer.failure(kNoConnectionReason)
        << '\n';
    return 1;
  }
  if (!logged_in) {
    out << "  note: no login took place (the server offered neither AUTH LOGIN nor PLAIN); "
           "the mail goes out only if the server relays without one\n";
  }

  // Renaming the step makes a failed send blame the message and its mailbox.
  printer.set_step("the message to " + mailbox);
  const Text failure = smtp_send_mail(connection, alert_subject(),
                                      alert_body(account, kCheckAddress, kCheckStatus), mailbox,
                                      account.sender, account.sender, account.sender,
                                      account.sender);
  if (!failure.empty()) {
    // The verdict is taken before smtp_close runs, so it reflects the state at the failed send.
    const Text verdict = "verdict: FAILED at " + printer.failure(failure);
    smtp_close(connection);
    out << verdict << '\n';
    return 1;
  }
  smtp_close(connection);
  out << "verdict: OK: the server accepted a test alert for " << mailbox << "; look for it there\n";
  return 0;
}

}  // namespace brimlow
