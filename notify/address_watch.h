#pragma once
// When the robots speak, per address: one "down" when an address fails after it passed or
// at its first check, one "back up" with how long it was down when it passes again, nothing
// while it stays down. When every check of a pass failed before reaching any peer, the
// witnesses are asked (the hosts the notices go to, through an injected function): one
// that answers shows this computer online, so the sites themselves are down and each
// address gets its own notice. Only when none answers (or there is none) is this
// computer's own network the likely cause: one "offline" notice instead, nothing per
// address until some check passes again or a witness answers at a pass's end, and then
// what changed meanwhile in one notice, naming the addresses no check reached meanwhile.
// Without witnesses a list of one address that cannot be reached is taken for offline:
// from here the two cannot be told apart, and the notice says "maybe".
// Also the mail's choices (per address, recovery notices). Pure logic: no clock, no I/O.
// The state is per row identity; rows not seen in a whole pass are forgotten.

#include <cstdint>
#include <functional>
#include <unordered_map>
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
  std::uint64_t row_id = 0;  // kDown, kBackUp; kNetworkBack: the check that passed
  Text url;                  // kOffline: empty
  Text status;               // kOffline: the last failing check's
  std::int64_t at_utc = 0;
  std::int64_t down_seconds = 0;  // kBackUp
  std::vector<Notice> held;       // kNetworkBack: what changed while offline, in order
  // kNetworkBack: the addresses no check reached while offline, in row order: nothing is
  // known of them yet.
  std::vector<Text> unchecked;
  bool witnesses_silent = false;  // kOffline: the notices' own hosts did not answer either
};

// What the witnesses said, asked when a pass reached no peer.
enum class WitnessAnswer {
  kNoWitness,  // none configured: the pass alone decides ("maybe offline", as ever)
  kAnswered,   // one answered: this computer is online
  kSilent,     // none answered
};
using AskWitnesses = std::function<WitnessAnswer()>;

class AddressWatch {
 public:
  // The robots' notices this check causes now (possibly none; "down" notices of a pass
  // that may yet prove offline are held until it cannot).
  std::vector<Notice> check_done(const CheckSeen& check);
  // The end of a counted pass. `ask` is called only when the pass may prove this computer
  // offline or online: every check failed unreached, or it is taken for offline already
  // and no check passed. None given: no witness.
  std::vector<Notice> pass_done(const AskWitnesses& ask = {});
  // Monitoring was switched off: an unfinished pass proves nothing.
  void pass_abandoned();

 private:
  struct Address {
    bool down = false;             // told down, or held as down while offline
    std::int64_t down_since = 0;   // the first failing check of this outage
    std::uint64_t seen_in_pass = 0;
    Text url;                      // as last checked
    bool reached_while_offline = false;
  };

  Address& address(const CheckSeen& check);
  // The notice the check's verdict causes for its address, if any.
  void follow(const CheckSeen& check, std::vector<Notice>& out);
  std::vector<Notice> check_while_offline(const CheckSeen& check);
  // A pass ended while offline and a witness answered: the network is back, and the
  // addresses this pass could not reach are down.
  Notice network_back_at_pass_end();
  // The addresses no check reached while offline, in row order.
  std::vector<Text> unchecked_while_offline() const;

  std::unordered_map<std::uint64_t, Address> addresses_;
  std::uint64_t pass_ = 0;
  // Every check of this pass so far failed unreached (or, while offline, the unreached
  // ones): they wait here, unjudged.
  std::vector<CheckSeen> unreached_;
  bool pass_reached_peer_ = false;
  bool offline_ = false;
  std::vector<Notice> held_;  // the changes while offline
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
  // The end of a counted pass: forgets the rows it did not see (deleted ones).
  void pass_done();

 private:
  struct Address {
    bool failing = false;
    bool alerted = false;  // a mail went out for this outage
    std::int64_t down_since = 0;
    std::uint64_t seen_in_pass = 0;
  };

  std::unordered_map<std::uint64_t, Address> addresses_;
  std::uint64_t pass_ = 0;
};

}  // namespace brimlow
