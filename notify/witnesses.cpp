#include "notify/witnesses.h"

#include <algorithm>
#include <chrono>

#include "http/url_parts.h"
#include "notify/robot_wire.h"
#include "platform/socket.h"

namespace brimlow {

std::vector<WitnessHost> robot_witness_hosts(const std::vector<RobotTarget>& robots) {
  std::vector<WitnessHost> hosts;
  for (const RobotTarget& robot : robots) {
    const std::string address = robot.kind == RobotKind::kWeCom && !is_full_address(robot.webhook)
                                    ? std::string(kWeComSendAddress)
                                    : robot.webhook;
    if (const std::optional<UrlParts> parts = crack_url(address)) {
      hosts.push_back({parts->host, parts->port});
    }
  }
  return hosts;
}

bool witness_takes_connect(const WitnessHost& host, int timeout_ms, const PumpEvents& pump) {
  TcpSocket socket;
  return socket.create() && socket.connect_to(host.host, host.port, timeout_ms, pump);
}

WitnessAnswer ask_witnesses(const std::vector<WitnessHost>& hosts, const PumpEvents& pump,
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
    if (left.count() <= 0) break;
    const auto share = static_cast<int>(left.count() / static_cast<long long>(distinct.size() - i));
    if (connect(distinct[i], std::max(share, 1), pump)) return WitnessAnswer::kAnswered;
  }
  return WitnessAnswer::kSilent;
}

}  // namespace brimlow
