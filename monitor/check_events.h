#pragma once
// What the monitor engine tells, beside the status bar, about every counted check and pass:
// the notices (robots, the mail's choices, certificate warnings) listen here.

#include <cstdint>

#include "base/text.h"
#include "http/web_request.h"

namespace brimlow {

// The status text of a check that passes.
inline constexpr const char* kStatusOk = "200 OK";
// Per-phase time-out of every check, in seconds.
inline constexpr int kCheckTimeoutSeconds = 3;

struct CountedCheck {
  std::uint64_t row_id = 0;  // the row's identity
  Text url;                  // the row's address now (the one asked, once it is deleted)
  Text status;               // the check's status text
  CheckDetails details;
  // The consecutive-failure counter's verdict: this is the first failure after a success.
  bool shared_alert = false;
};

class CheckEvents {
 public:
  virtual ~CheckEvents() = default;
  // Every counted check, in order; it decides the alert mail too.
  virtual void check_counted(const CountedCheck& check) = 0;
  // A pass ended with every row's check counted.
  virtual void pass_counted() = 0;
  // Monitoring was switched off inside a pass.
  virtual void pass_abandoned() = 0;
  // What an earlier verdict decided is still on its way out (an alert mail being sent):
  // the next verdict waits for it, as the next check once waited for the alert before it,
  // so a list that alerts at every pass never piles up mails faster than they go.
  virtual bool still_telling() const { return false; }
};

}  // namespace brimlow
