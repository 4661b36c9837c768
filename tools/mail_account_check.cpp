#include "tools/mail_account_check.h"

#include <algorithm>
#include <string>
#include <utility>

#include "mail/alert_message.h"
#include "mail/smtp_client.h"

namespace brimlow {
namespace {

const char* mode_name(SmtpTlsMode mode) {
  return mode == SmtpTlsMode::kOff ? "off (plain text: the password travels readable)"
                                   : smtp_tls_mode_name(mode);
}

// The name of the step a command line starts: "MAIL FROM", "RCPT TO", "AUTH LOGIN", "EHLO".
Text step_of(const Text& command) {
  if (command.rfind("[message", 0) == 0) return "message content";
  const std::size_t colon = command.find(':');
  if (colon != Text::npos) return command.substr(0, colon);
  const std::size_t space = command.find(' ');
  if (command.rfind("AUTH ", 0) == 0) return command.substr(0, command.find(' ', 5));
  return command.substr(0, space);
}

// Follows the trace: prints each event and remembers the step the exchange is in and how
// its last reply (or the handshake) went, which is what a failure is blamed on.
class StepPrinter {
 public:
  explicit StepPrinter(std::ostream& out) : out_(out) {}

  void operator()(const SmtpTraceEvent& event) {
    switch (event.kind) {
      case SmtpTraceEvent::Kind::kSent:
        out_ << "  C: " << event.text << '\n';
        closing_ = event.text == "QUIT" || event.text == "RSET";
        // Login data belongs to the AUTH step that asked for it.
        if (!closing_ && (event.text.rfind("[", 0) != 0 || event.text.rfind("[message", 0) == 0)) {
          step_ = step_of(event.text);
          outcome_.clear();
          in_login_ = event.text.rfind("AUTH ", 0) == 0;
        }
        break;
      case SmtpTraceEvent::Kind::kReply: {
        // A reply without text after its code comes as the raw line: shown once, one line.
        Text text = event.text;
        std::replace_if(text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
        while (!text.empty() && text.back() == ' ') text.pop_back();
        const Text code = std::to_string(event.code);
        // A relay may quote a login line back (or one it took for a command): from the
        // login on, until the next step, a reply shows as its code only. A QUIT after a
        // failed login may still read such a reply.
        const Text shown = event.code < 0              ? "(no reply) " + text
                           : in_login_                ? code + " [text not shown: login]"
                           : text.rfind(code, 0) == 0 ? text
                                                      : code + ' ' + text;
        out_ << "  S: " << shown << '\n';
        if (!closing_) outcome_ = shown;
        break;
      }
      case SmtpTraceEvent::Kind::kTls:
        out_ << (event.code == 0 ? "  TLS: " : "  TLS failed: ") << event.text << '\n';
        if (event.code != 0) {
          step_ = event.text.find("STARTTLS") != Text::npos ? "STARTTLS" : "TLS handshake";
          outcome_ = event.text;
        }
        break;
    }
  }

  // The failure as "<step>: <reply or reason>", with `fallback` when nothing was heard.
  Text failure(const Text& fallback) const {
    return step_ + ": " + (outcome_.empty() ? fallback : outcome_);
  }
  void set_step(const Text& step) {
    step_ = step;
    outcome_.clear();
  }

 private:
  std::ostream& out_;
  Text step_;
  Text outcome_;
  bool closing_ = false;
  bool in_login_ = false;
};

}  // namespace

int check_mail_account(const MailAccount& account, const Text& mailbox, std::ostream& out,
                       const Text& test_ca_file) {
  out << "account " << account.sender << " at " << account.host << ':' << account.port
      << ", TLS " << mode_name(account.tls_mode) << '\n';
  MailPassword obtained = obtain_mail_password(account);
  if (!obtained.ok) {
    out << "verdict: FAILED at password command: " << obtained.failure << '\n';
    return 1;
  }
  Text password = std::move(obtained.password);
  if (password.empty()) {
    out << "verdict: FAILED at credential: the stored credential does not match its key source "
           "and constant (BRIMLOW_SMTP_CREDENTIAL, BRIMLOW_SMTP_KEY_SOURCE, BRIMLOW_SMTP_XOR)\n";
    return 1;
  }
  const char* origin = !account.password_command.empty() ? "password command ran"
                       : !account.password.empty()       ? "password taken from the file"
                                                         : "credential deciphered";
  out << "  " << origin << " (not shown)\n";

  SmtpConnection connection;
  connection.tls_mode = account.tls_mode;
  connection.test_ca_file = test_ca_file;
  StepPrinter printer(out);
  bool logged_in = false;
  connection.trace = [&](const SmtpTraceEvent& event) {
    if (event.kind == SmtpTraceEvent::Kind::kReply && event.code == 235) logged_in = true;
    printer(event);
  };

  printer.set_step("connect to " + account.host + ':' + std::to_string(account.port));
  out << "  connecting to " << account.host << ':' << account.port << '\n';
  const bool connected =
      smtp_connect(connection, account.host, account.port, account.sender, password);
  std::fill(password.begin(), password.end(), '\0');
  if (!connected) {
    out << "verdict: FAILED at "
        << printer.failure("no connection (refused, unreachable, or the name does not resolve)")
        << '\n';
    return 1;
  }
  if (!logged_in) {
    out << "  note: no login took place (the server offered neither AUTH LOGIN nor PLAIN); "
           "the mail goes out only if the server relays without one\n";
  }

  printer.set_step("the message to " + mailbox);
  const Text failure = smtp_send_mail(connection, alert_subject(),
                                      alert_body(account, kCheckAddress, kCheckStatus), mailbox,
                                      account.sender, account.sender, account.sender,
                                      account.sender);
  if (!failure.empty()) {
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
