/*
 * Turns the robots' webhook addresses into host and port pairs and asks them, one TCP connect at a
 * time, whether this computer can reach anything. host_of parses an address, robot_witness_hosts
 * maps each robot through it, and ask_witnesses dedupes the hosts and spends one shared deadline
 * across them, stopping at the first host that takes the connect.
 */
#include "notify/witnesses.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>

#include "notify/robot_wire.h"
#include "platform/socket.h"

namespace brimlow {
namespace {

// The host and port of an http:// or https:// address; none for anything else.
std::optional<WitnessHost> host_of(const std::string& address) {
  if (!is_full_address(address)) return std::nullopt;
  const std::size_t scheme_end = address.find("://") + 3;
  const bool secure = scheme_end == 8;  // "https://"
  const std::size_t path = address.find_first_of("/?#", scheme_end);
  std::string authority = address.substr(
      scheme_end, path == std::string::npos ? std::string::npos : path - scheme_end);
  // Anything up to the last '@' is user information, so "u:p@host:8080" leaves "host:8080".
  if (const std::size_t at = authority.rfind('@'); at != std::string::npos) {
    authority.erase(0, at + 1);
  }
  WitnessHost host{authority, secure ? 443 : 80};
  const std::size_t colon = authority.rfind(':');
  // A colon followed later by ']' lies inside a bracketed IPv6 literal, so it is no port separator
  // and the default port stays.
  if (colon != std::string::npos && authority.find(']', colon) == std::string::npos) {
    const std::string port = authority.substr(colon + 1);
    host.host = authority.substr(0, colon);
    // Allowing at most five digits keeps stoi from overflowing. "host:" and "host:0" are refused,
    // and so is "host:70000" by the range check below.
    if (port.empty() || port.size() > 5 ||
        port.find_first_not_of("0123456789") != std::string::npos) {
      return std::nullopt;
    }
    host.port = std::stoi(port);
    if (host.port < 1 || host.port > 65535) return std::nullopt;
  }
  if (host.host.empty()) return std::nullopt;
  return host;
}

}  // namespace

std::vector<WitnessHost> robot_witness_hosts(const std::vector<RobotTarget>& robots) {
  std::vector<WitnessHost> hosts;
  for (const RobotTarget& robot : robots) {
    // A WeCom webhook that is no full address is a bare key, so WeCom's send address stands in for
    // it.
    const std::string address = robot.kind == RobotKind::kWeCom && !is_full_address(robot.webhook)
                                    ? std::string(kWeComSendAddress)
                                    : robot.webhook;
    if (const std::optional<WitnessHost> host = host_of(address)) hosts.push_back(*host);
  }
  return hosts;
}

bool witness_takes_connect(const WitnessHost& host, int timeout_ms, const std::stop_token& stop) {
  TcpSocket socket;
  return socket.create() && socket.connect_to(host.host, host.port, timeout_ms, stop);
}

WitnessAnswer ask_witnesses(const std::vector<WitnessHost>& hosts, const std::stop_token& stop,
                            int timeout_ms, const WitnessConnect& connect) {
  std::vector<WitnessHost> distinct;
  for (const WitnessHost& host : hosts) {
    const bool known = std::any_of(distinct.begin(), distinct.end(), [&](const WitnessHost& d) {
      return d.host == host.host && d.port == host.port;
    });
    if (!host.host.empty() && !known) distinct.push_back(host);
  }
  if (distinct.empty()) return WitnessAnswer::kNoWitness;
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  for (std::size_t i = 0; i < distinct.size(); ++i) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0 || stop.stop_requested()) break;
    // With 3000 ms left and 3 hosts, the first gets 1000 ms. If it fails after 100 ms, the second
    // gets 2900 / 2 = 1450 ms.
    const auto share = static_cast<int>(left.count() / static_cast<long long>(distinct.size() - i));
    // The floor of 1 keeps the share from reaching 0 when fewer milliseconds are left than hosts.
    if (connect(distinct[i], std::max(share, 1), stop)) return WitnessAnswer::kAnswered;
  }
  return WitnessAnswer::kSilent;
}

}  // namespace brimlow
