#pragma once
// Follows one SMTP exchange through its trace (SmtpConnection::trace) and keeps the step it
// is in and how that step's last reply, or the TLS handshake, went: what a failure is
// blamed on. The mail check prints it in its verdict; an alert's log line names it.

#include "base/text.h"
#include "mail/smtp_client.h"

namespace brimlow {

// What a failed connect says when the trace heard nothing: the socket gives no reason.
inline constexpr const char* kNoConnectionReason =
    "no connection (refused, unreachable, or the name does not resolve)";

class SmtpStepFollower {
 public:
  // Takes the next event of the trace. For a reply, returns how it shows: its code and
  // last line, "(no reply) <why>" when none came, and from a login on (until the next
  // step) its code only, since a relay may quote a login line back. Empty otherwise.
  Text follow(const SmtpTraceEvent& event);

  // Starts a step the trace does not open itself (the connect, the message before its
  // first command).
  void begin_step(const Text& step);

  const Text& step() const { return step_; }
  // The code of the step's last reply; -1 when none came.
  int reply_code() const { return reply_code_; }

  // "<step>: <reply or reason>", with `fallback` when nothing was heard in the step.
  Text failure(const Text& fallback) const;

 private:
  Text step_;
  Text outcome_;
  int reply_code_ = -1;
  bool closing_ = false;
  bool in_login_ = false;
};

}  // namespace brimlow
