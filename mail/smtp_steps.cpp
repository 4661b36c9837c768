#include "mail/smtp_steps.h"

#include <algorithm>
#include <string>

namespace brimlow {
namespace {

// The name of the step a command line starts: "MAIL FROM", "RCPT TO", "AUTH LOGIN", "EHLO".
Text step_of(const Text& command) {
  if (command.rfind("[message", 0) == 0) return "message content";
  const std::size_t colon = command.find(':');
  if (colon != Text::npos) return command.substr(0, colon);
  if (command.rfind("AUTH ", 0) == 0) return command.substr(0, command.find(' ', 5));
  return command.substr(0, command.find(' '));
}

}  // namespace

Text SmtpStepFollower::follow(const SmtpTraceEvent& event) {
  switch (event.kind) {
    case SmtpTraceEvent::Kind::kSent:
      closing_ = event.text == "QUIT" || event.text == "RSET";
      // Login data belongs to the AUTH step that asked for it.
      if (!closing_ && (event.text.rfind("[", 0) != 0 || event.text.rfind("[message", 0) == 0)) {
        begin_step(step_of(event.text));
        in_login_ = event.text.rfind("AUTH ", 0) == 0;
      }
      return {};
    case SmtpTraceEvent::Kind::kReply: {
      // A reply without text after its code comes as the raw line: shown once, one line.
      Text text = event.text;
      std::replace_if(text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
      while (!text.empty() && text.back() == ' ') text.pop_back();
      const Text code = std::to_string(event.code);
      // A QUIT after a failed login may still read such a quoted reply.
      const Text shown = event.code < 0              ? "(no reply) " + text
                         : in_login_                ? code + " [text not shown: login]"
                         : text.rfind(code, 0) == 0 ? text
                                                    : code + ' ' + text;
      if (!closing_) {
        outcome_ = shown;
        reply_code_ = event.code;
      }
      return shown;
    }
    case SmtpTraceEvent::Kind::kTls:
      if (event.code != 0) {
        begin_step(event.text.find("STARTTLS") != Text::npos ? "STARTTLS" : "TLS handshake");
        outcome_ = event.text;
      }
      return {};
  }
  return {};
}

void SmtpStepFollower::begin_step(const Text& step) {
  step_ = step;
  outcome_.clear();
  reply_code_ = -1;
  closing_ = false;
  in_login_ = false;
}

Text SmtpStepFollower::failure(const Text& fallback) const {
  return step_ + ": " + (outcome_.empty() ? fallback : outcome_);
}

}  // namespace brimlow
