#pragma once
// The hosts the notices go to (each robot's webhook host, the mail relay) as witnesses that
// this computer is online: asked when a whole pass reached no site, one of them taking a
// TCP connect shows the sites themselves are down. The connects wait pumped, so the window
// keeps answering, and all of them together take at most the bound.

#include <functional>
#include <vector>

#include "base/pump_events.h"
#include "base/text.h"
#include "notify/address_watch.h"
#include "notify/notify_settings.h"

namespace brimlow {

struct WitnessHost {
  Text host;  // a name or a dotted IPv4 address
  int port = 0;
};

inline constexpr int kWitnessTimeoutMs = 3000;

// The robots' webhook hosts with their ports (a bare WeCom key: WeCom's send address); a
// webhook that is no address gives none.
std::vector<WitnessHost> robot_witness_hosts(const std::vector<RobotTarget>& robots);

// One TCP connect within `timeout_ms` (name lookup included), closed at once.
using WitnessConnect =
    std::function<bool(const WitnessHost& host, int timeout_ms, const PumpEvents& pump)>;
bool witness_takes_connect(const WitnessHost& host, int timeout_ms, const PumpEvents& pump);

// Asks `hosts` in turn (each host and port once, empty hosts left out) until one answers:
// kNoWitness when there is none to ask. The whole ask takes at most `timeout_ms`; each
// host gets an equal share of what is left, so one that hangs cannot starve the others.
WitnessAnswer ask_witnesses(const std::vector<WitnessHost>& hosts, const PumpEvents& pump,
                            int timeout_ms = kWitnessTimeoutMs,
                            const WitnessConnect& connect = witness_takes_connect);

}  // namespace brimlow
