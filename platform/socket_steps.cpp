// The socket's steps that do not depend on the system: the connect within its deadline,
// the waits (in short slices when they can be stopped), the send loop and the name lookup
// in turn. Each system's
// socket file gives the calls (socket_steps.h) and the rest of TcpSocket.
#include "platform/socket_steps.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "platform/name_lookup_turns.h"
#include "platform/socket.h"

namespace brimlow {
namespace {

using Clock = std::chrono::steady_clock;
using socket_calls::Interest;
using socket_calls::Slice;

// A wait that can be stopped goes in slices of at most this, so a stop request ends it
// soon however long the peer takes; one that cannot be stopped is one wait.
constexpr int kStopSliceMs = 20;

// Rounded up: a wait never gives up before its deadline.
int remaining_ms(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

Clock::time_point deadline_after(int timeout_ms) {
  return Clock::now() + std::chrono::milliseconds(timeout_ms);
}

// Waits on `socket` until the deadline, again after signals. A stop request ends the wait
// as the deadline would.
Slice wait_until(int socket, Interest interest, Clock::time_point deadline,
                 const std::stop_token& stop) {
  for (;;) {
    if (stop.stop_requested()) return Slice::kNothing;
    const int left = remaining_ms(deadline);
    const int slice = stop.stop_possible() ? std::min(left, kStopSliceMs) : left;
    const Slice result = socket_calls::wait_slice(socket, interest, slice);
    if (result == Slice::kInterrupted) continue;
    if (result != Slice::kNothing || slice >= left) return result;
  }
}

TcpSocket::Wait wait_on(int socket, Interest interest, int timeout_ms,
                        const std::stop_token& stop) {
  if (socket < 0) return TcpSocket::Wait::kFailed;
  switch (wait_until(socket, interest, deadline_after(timeout_ms), stop)) {
    // An error or a reset reads (or writes) at once, as the error itself.
    case Slice::kReady:
    case Slice::kSocketError: return TcpSocket::Wait::kReady;
    case Slice::kNothing: return TcpSocket::Wait::kTimedOut;
    case Slice::kInterrupted:
    case Slice::kFailed: break;
  }
  return TcpSocket::Wait::kFailed;
}

}  // namespace

std::optional<std::uint32_t> resolve_ipv4(const Text& host, int timeout_ms,
                                          const std::stop_token& stop,
                                          const BlockingNameLookup& lookup) {
  if (const std::optional<std::uint32_t> dotted = socket_calls::parse_dotted(host)) return dotted;
  if (host.empty()) return std::nullopt;
  const BlockingNameLookup blocking =
      lookup ? lookup : BlockingNameLookup(socket_calls::system_lookup);
  return look_up_in_turn(host.c_str(), timeout_ms, stop, blocking);
}

TcpSocket::~TcpSocket() { close(); }

TcpSocket::TcpSocket(TcpSocket&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)) {}

TcpSocket& TcpSocket::operator=(TcpSocket&& other) noexcept {
  if (this != &other) {
    close();
    descriptor_ = std::exchange(other.descriptor_, -1);
  }
  return *this;
}

bool TcpSocket::connect_to(const Text& host, int port, int timeout_ms,
                           const std::stop_token& stop) {
  if (descriptor_ < 0 || port < 0 || port > 65535) return false;
  const auto deadline = deadline_after(timeout_ms);
  const std::optional<std::uint32_t> address = resolve_ipv4(host, timeout_ms, stop);
  if (!address) return false;
  // Connect without blocking, so a dead relay costs the reply time-out, not the system's
  // own connect time-out (minutes on Linux, twenty seconds on Windows).
  switch (socket_calls::start_connect(descriptor_, *address, port)) {
    case socket_calls::Started::kFailed: return false;
    case socket_calls::Started::kInProgress:
      if (wait_until(descriptor_, Interest::kWrite, deadline, stop) != Slice::kReady ||
          !socket_calls::connect_succeeded(descriptor_)) {
        return false;
      }
      break;
    case socket_calls::Started::kConnected: break;
  }
  acknowledge_now();
  return true;  // stays non-blocking: every later wait goes through wait_slice
}

bool TcpSocket::send_all(std::string_view data, int timeout_ms, const std::stop_token& stop) {
  if (descriptor_ < 0) return false;
  while (!data.empty()) {
    const long sent = socket_calls::send_some(descriptor_, data);
    if (sent > 0) {
      data.remove_prefix(static_cast<std::size_t>(sent));
    } else if (sent == socket_calls::kWouldBlock) {
      // The peer stalls: wait for room, at most the time-out each time.
      if (wait_until(descriptor_, Interest::kWrite, deadline_after(timeout_ms), stop) !=
          Slice::kReady) {
        return false;
      }
    } else if (sent != socket_calls::kInterrupted) {
      return false;
    }
  }
  return true;
}

TcpSocket::Wait TcpSocket::wait_readable(int timeout_ms, const std::stop_token& stop) {
  return wait_on(descriptor_, Interest::kRead, timeout_ms, stop);
}

TcpSocket::Wait TcpSocket::wait_writable(int timeout_ms, const std::stop_token& stop) {
  return wait_on(descriptor_, Interest::kWrite, timeout_ms, stop);
}

}  // namespace brimlow
