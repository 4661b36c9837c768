#include "platform/socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <string>
#include <utility>

#include "platform/name_lookup_turns.h"

namespace brimlow {
namespace {

using Clock = std::chrono::steady_clock;

// Rounded up: a wait never gives up before its deadline.
int remaining_ms(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// Polls one descriptor for `events` until the deadline, restarting after signals. With a
// pump the wait goes in slices of at most kPumpSliceMs, each after a run of the pump, so
// the window keeps answering however long the peer takes (a peer that trickles bytes
// makes many short waits, each of which pumps). A descriptor closed by the pump (the exit
// clean-up may run inside it) ends the wait as a failure.
constexpr int kPumpSliceMs = 10;

int poll_until(const int& descriptor, short events, Clock::time_point deadline,
               const PumpEvents& pump, short& revents) {
  for (;;) {
    if (pump) pump();
    if (descriptor < 0) return -1;
    const int left = remaining_ms(deadline);
    const int slice = pump ? std::min(left, kPumpSliceMs) : left;
    pollfd entry{descriptor, events, 0};
    const int result = ::poll(&entry, 1, slice);
    if (result < 0 && errno == EINTR) continue;
    revents = entry.revents;
    if (result != 0 || slice >= left) return result;
  }
}

std::optional<std::uint32_t> system_lookup(const std::string& host) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) {
    return std::nullopt;
  }
  const std::uint32_t address = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
  ::freeaddrinfo(found);
  return address;
}

bool set_blocking(int descriptor, bool blocking) {
  const int flags = ::fcntl(descriptor, F_GETFL, 0);
  if (flags < 0) return false;
  const int wanted = blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
  return ::fcntl(descriptor, F_SETFL, wanted) == 0;
}

}  // namespace

std::optional<std::uint32_t> resolve_ipv4(const Text& host, int timeout_ms,
                                          const PumpEvents& pump,
                                          const BlockingNameLookup& lookup) {
  in_addr dotted{};
  if (::inet_pton(AF_INET, host.c_str(), &dotted) == 1) return dotted.s_addr;
  if (host.empty()) return std::nullopt;
  const BlockingNameLookup blocking = lookup ? lookup : BlockingNameLookup(system_lookup);
  return look_up_in_turn(host.c_str(), timeout_ms, pump, blocking, kPumpSliceMs);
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

bool TcpSocket::create() {
  close();
  descriptor_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (descriptor_ < 0) return false;
  // The smallest send buffer the system allows: a line is handed to the peer at once.
  int zero = 0;
  ::setsockopt(descriptor_, SOL_SOCKET, SO_SNDBUF, &zero, sizeof zero);
  // Each command waits for its reply anyway; Nagle would only hold back a message's tail.
  int one = 1;
  ::setsockopt(descriptor_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return true;
}

bool TcpSocket::connect_to(const Text& host, int port, int timeout_ms, const PumpEvents& pump) {
  if (descriptor_ < 0 || port < 0 || port > 65535) return false;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  const std::optional<std::uint32_t> address = resolve_ipv4(host, timeout_ms, pump);
  if (!address || descriptor_ < 0) return false;  // the pump may have closed the socket
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_port = htons(static_cast<std::uint16_t>(port));
  target.sin_addr.s_addr = *address;

  // Connect without blocking so a dead relay costs the reply time-out, not the
  // system's minutes-long connect time-out.
  if (!set_blocking(descriptor_, false)) return false;
  if (::connect(descriptor_, reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0) {
    if (errno != EINPROGRESS) return false;
    short revents = 0;
    if (poll_until(descriptor_, POLLOUT, deadline, pump, revents) <= 0) return false;
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(descriptor_, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
      return false;
    }
  }
  return true;  // stays non-blocking: every later wait goes through poll
}

bool TcpSocket::send_all(std::string_view data, int timeout_ms, const PumpEvents& pump) {
  if (descriptor_ < 0) return false;
  while (!data.empty()) {
    const ssize_t sent = ::send(descriptor_, data.data(), data.size(), MSG_NOSIGNAL);
    if (sent > 0) {
      data.remove_prefix(static_cast<std::size_t>(sent));
      continue;
    }
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      short revents = 0;
      const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
      if (poll_until(descriptor_, POLLOUT, deadline, pump, revents) <= 0) return false;
      if (revents & (POLLERR | POLLNVAL)) return false;
      continue;
    }
    return false;
  }
  return true;
}

TcpSocket::Wait TcpSocket::wait_readable(int timeout_ms, const PumpEvents& pump) {
  // A hang-up or error also reads (as end of stream or as the error) at once.
  return wait_for(POLLIN, timeout_ms, pump);
}

TcpSocket::Wait TcpSocket::wait_writable(int timeout_ms, const PumpEvents& pump) {
  return wait_for(POLLOUT, timeout_ms, pump);  // an error shows at the write itself
}

TcpSocket::Wait TcpSocket::wait_for(short events, int timeout_ms, const PumpEvents& pump) {
  if (descriptor_ < 0) return Wait::kFailed;
  short revents = 0;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  const int result = poll_until(descriptor_, events, deadline, pump, revents);
  if (result < 0 || (revents & POLLNVAL)) return Wait::kFailed;
  if (result == 0) return Wait::kTimedOut;
  return Wait::kReady;
}

long TcpSocket::read_some(Text& buffer) {
  if (descriptor_ < 0) return -1;
  char chunk[4096];
  for (;;) {
    const ssize_t got = ::recv(descriptor_, chunk, sizeof chunk, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return -2;
    if (got > 0) {
      buffer.append(chunk, static_cast<std::size_t>(got));
      acknowledge_now();
    }
    return static_cast<long>(got);
  }
}

void TcpSocket::acknowledge_now() {
  // A server that writes a reply (or TLS records) in several pieces, waiting for our
  // acknowledgement before the next one, would otherwise stall for the delayed-
  // acknowledgement time each time. Linux resets the flag after use, so it is set again
  // after every read.
  if (descriptor_ < 0) return;
  int one = 1;
  ::setsockopt(descriptor_, IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
}

std::optional<std::uint32_t> TcpSocket::local_ipv4() const {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  if (descriptor_ < 0 ||
      ::getsockname(descriptor_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
      address.sin_family != AF_INET || address.sin_addr.s_addr == INADDR_ANY) {
    return std::nullopt;
  }
  return address.sin_addr.s_addr;
}

void TcpSocket::close() {
  if (descriptor_ >= 0) {
    ::close(descriptor_);
    descriptor_ = -1;
  }
}

}  // namespace brimlow
