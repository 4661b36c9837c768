#pragma once
// When the robots speak, per address: one "down" when an address fails after it passed or
// at its first check, one "back up" with how long it was down when it passes again, nothing
// while it stays down. When every check of a pass failed before reaching any peer, this
// computer's own network is the likely cause: one "offline" notice instead, nothing per
// address until some check passes again, and then what changed meanwhile in one notice.
// Also the mail's choices (per address, recovery notices). Pure logic: no clock, no I/O.

#include <cstdint>
#include <vector>

#include "base/text.h"

namespace brimlow {

struct CheckSeen {
  std::uint64_t row_id = 0;  // the list row's identity
  Text url;                  // GBK, as the window shows it
  Text status;               // GBK status text
  bool passed = false;
  bool peer_unreached = false;  // name lookup or connect failed
  std::int64_t at_utc = 0;      // seconds
};

struct Notice {
  enum class Kind { kDown, kBackUp, kOffline, kNetworkBack };
  Kind kind = Kind::kDown;
  Text url;
  Text status;
  std::int64_t at_utc = 0;
  std::int64_t down_seconds = 0;  // kBackUp
  std::vector<Notice> held;       // kNetworkBack: what changed while offline, in order
};

class AddressWatch {
 public:
  // The robots' notices this check causes now (possibly none; "down" notices of a pass
  // that may yet prove offline are held until it cannot).
  std::vector<Notice> check_done(const CheckSeen& check);
  // The end of a counted pass.
  std::vector<Notice> pass_done();
  // Monitoring was switched off: an unfinished pass proves nothing.
  void pass_abandoned();
};

struct MailDecision {
  bool alert = false;     // send the alert mail for this check
  bool recovery = false;  // send the "back up" mail
  std::int64_t down_seconds = 0;
};

class MailWatch {
 public:
  // `shared_alert`: the consecutive-failure counter's verdict for this check, which
  // decides unless `per_address`. A recovery mail goes only for an address that was
  // alerted by mail, and only with `notify_recovery`.
  MailDecision check_done(const CheckSeen& check, bool shared_alert, bool per_address,
                          bool notify_recovery);
};

}  // namespace brimlow
