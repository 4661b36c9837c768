#pragma once
// The hosts the notices go to (each robot's webhook host, the mail relay) as witnesses that
// this computer is online: asked when a whole pass reached no site, one of them taking a
// TCP connect shows the sites themselves are down. All the connects together take at most
// the bound, and a stop request ends the ask within a few tens of milliseconds.

#include <functional>
#include <stop_token>
#include <vector>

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
    std::function<bool(const WitnessHost& host, int timeout_ms, const std::stop_token& stop)>;
bool witness_takes_connect(const WitnessHost& host, int timeout_ms, const std::stop_token& stop);

// Asks `hosts` in turn (each host and port once, empty hosts left out) until one answers:
// kNoWitness when there is none to ask. The whole ask takes at most `timeout_ms`; each
// host gets an equal share of what is left, so one that hangs cannot starve the others.
// A stop request gives up as the bound does (kSilent).
WitnessAnswer ask_witnesses(const std::vector<WitnessHost>& hosts, const std::stop_token& stop,
                            int timeout_ms = kWitnessTimeoutMs,
                            const WitnessConnect& connect = witness_takes_connect);

}  // namespace brimlow
