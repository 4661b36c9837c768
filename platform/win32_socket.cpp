// The SMTP client's socket on Winsock: the same non-blocking connect, pumped waits and
// resolver thread as on POSIX, with select() for the waits (WSAPoll misses a refused
// connect on older systems).
#include <winsock2.h>
#include <ws2tcpip.h>
#include <mstcpip.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <utility>

#include "platform/name_lookup_turns.h"
#include "platform/socket.h"

namespace brimlow {
namespace {

using Clock = std::chrono::steady_clock;

// Winsock wants one start before any call; the first caller starts it for the process's
// life (it ends with the process).
bool winsock_started() {
  static const bool started = [] {
    WSADATA data{};
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}

SOCKET as_socket(int descriptor) { return static_cast<SOCKET>(descriptor); }

// Rounded up: a wait never gives up before its deadline.
int remaining_ms(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// The pumped wait of the POSIX file: slices of at most kPumpSliceMs, each after a run of
// the pump, so the window keeps answering; a socket closed by the pump fails the wait.
constexpr int kPumpSliceMs = 10;

enum class Interest { kRead, kWrite };

// 1: ready, 0: timed out, -1: failed. A failed connect shows in the exception set.
int select_until(const int& descriptor, Interest interest, Clock::time_point deadline,
                 const PumpEvents& pump) {
  for (;;) {
    if (pump) pump();
    if (descriptor < 0) return -1;
    const int left = remaining_ms(deadline);
    const int slice = pump ? std::min(left, kPumpSliceMs) : left;
    fd_set ready;
    fd_set failed;
    FD_ZERO(&ready);
    FD_ZERO(&failed);
    FD_SET(as_socket(descriptor), &ready);
    FD_SET(as_socket(descriptor), &failed);
    timeval wait{slice / 1000, (slice % 1000) * 1000};
    const int result = ::select(0, interest == Interest::kRead ? &ready : nullptr,
                                interest == Interest::kWrite ? &ready : nullptr, &failed, &wait);
    if (result == SOCKET_ERROR) return -1;
    if (FD_ISSET(as_socket(descriptor), &failed)) return -1;
    if (result > 0) return 1;
    if (slice >= left) return 0;
  }
}

std::optional<std::uint32_t> system_lookup(const std::string& host) {
  if (!winsock_started()) return std::nullopt;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) {
    return std::nullopt;
  }
  const std::uint32_t address =
      reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
  ::freeaddrinfo(found);
  return address;
}

bool set_blocking(int descriptor, bool blocking) {
  u_long non_blocking = blocking ? 0 : 1;
  return ::ioctlsocket(as_socket(descriptor), FIONBIO, &non_blocking) == 0;
}

// Dotted IPv4 only, as inet_pton reads it (no shorthand forms like "127.1").
std::optional<std::uint32_t> parse_dotted(const Text& host) {
  if (host.empty() || !winsock_started()) return std::nullopt;
  in_addr dotted{};
  if (::inet_pton(AF_INET, host.c_str(), &dotted) == 1) return dotted.s_addr;
  return std::nullopt;
}

}  // namespace

std::optional<std::uint32_t> resolve_ipv4(const Text& host, int timeout_ms,
                                          const PumpEvents& pump,
                                          const BlockingNameLookup& lookup) {
  if (const std::optional<std::uint32_t> dotted = parse_dotted(host)) return dotted;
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
  if (!winsock_started()) return false;
  // Not inherited by child processes, like SOCK_CLOEXEC.
  const SOCKET handle =
      ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  if (handle == INVALID_SOCKET) return false;
  // Socket handles are small kernel handle values; the int keeps the interface the same.
  descriptor_ = static_cast<int>(handle);
  // The smallest send buffer the system allows: a line is handed to the peer at once.
  int zero = 0;
  ::setsockopt(handle, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&zero), sizeof zero);
  // Each command waits for its reply anyway; Nagle would only hold back a message's tail.
  int one = 1;
  ::setsockopt(handle, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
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
  // system's twenty-second connect time-out.
  if (!set_blocking(descriptor_, false)) return false;
  if (::connect(as_socket(descriptor_), reinterpret_cast<const sockaddr*>(&target),
                sizeof target) != 0) {
    if (::WSAGetLastError() != WSAEWOULDBLOCK) return false;
    if (select_until(descriptor_, Interest::kWrite, deadline, pump) <= 0) return false;
    int error = 0;
    int length = sizeof error;
    if (::getsockopt(as_socket(descriptor_), SOL_SOCKET, SO_ERROR,
                     reinterpret_cast<char*>(&error), &length) != 0 ||
        error != 0) {
      return false;
    }
  }
  acknowledge_now();
  return true;  // stays non-blocking: every later wait goes through select
}

bool TcpSocket::send_all(std::string_view data, int timeout_ms, const PumpEvents& pump) {
  if (descriptor_ < 0) return false;
  while (!data.empty()) {
    const int chunk = static_cast<int>(std::min<std::size_t>(data.size(), 1 << 30));
    const int sent = ::send(as_socket(descriptor_), data.data(), chunk, 0);
    if (sent > 0) {
      data.remove_prefix(static_cast<std::size_t>(sent));
      continue;
    }
    if (sent == SOCKET_ERROR && ::WSAGetLastError() == WSAEWOULDBLOCK) {
      const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
      if (select_until(descriptor_, Interest::kWrite, deadline, pump) <= 0) return false;
      continue;
    }
    return false;
  }
  return true;
}

TcpSocket::Wait TcpSocket::wait_readable(int timeout_ms, const PumpEvents& pump) {
  return wait_for(POLLIN, timeout_ms, pump);
}

TcpSocket::Wait TcpSocket::wait_writable(int timeout_ms, const PumpEvents& pump) {
  return wait_for(POLLOUT, timeout_ms, pump);
}

TcpSocket::Wait TcpSocket::wait_for(short events, int timeout_ms, const PumpEvents& pump) {
  if (descriptor_ < 0) return Wait::kFailed;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  const Interest interest = (events & POLLOUT) ? Interest::kWrite : Interest::kRead;
  const int result = select_until(descriptor_, interest, deadline, pump);
  if (result < 0) {
    // A reset or an error reads at once (as the error), as poll reports it on POSIX.
    return descriptor_ >= 0 && interest == Interest::kRead ? Wait::kReady : Wait::kFailed;
  }
  return result == 0 ? Wait::kTimedOut : Wait::kReady;
}

long TcpSocket::read_some(Text& buffer) {
  if (descriptor_ < 0) return -1;
  char chunk[4096];
  const int got = ::recv(as_socket(descriptor_), chunk, sizeof chunk, 0);
  if (got == SOCKET_ERROR) return ::WSAGetLastError() == WSAEWOULDBLOCK ? -2 : -1;
  if (got > 0) buffer.append(chunk, static_cast<std::size_t>(got));
  return got;
}

void TcpSocket::acknowledge_now() {
  // Windows acknowledges every second segment or after its delay; a server that writes a
  // reply (or TLS records) in pieces, waiting for each acknowledgement, would stall that
  // long each time. An acknowledgement frequency of one turns the delay off for the
  // socket's life, so once after the connect is enough (where the system allows it).
  if (descriptor_ < 0) return;
  DWORD every_segment = 1;
  DWORD returned = 0;
  ::WSAIoctl(as_socket(descriptor_), SIO_TCP_SET_ACK_FREQUENCY, &every_segment,
             sizeof every_segment, nullptr, 0, &returned, nullptr, nullptr);
}

std::optional<std::uint32_t> TcpSocket::local_ipv4() const {
  sockaddr_in address{};
  int length = sizeof address;
  if (descriptor_ < 0 ||
      ::getsockname(as_socket(descriptor_), reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
      address.sin_family != AF_INET || address.sin_addr.s_addr == INADDR_ANY) {
    return std::nullopt;
  }
  return address.sin_addr.s_addr;
}

void TcpSocket::close() {
  if (descriptor_ >= 0) {
    ::closesocket(as_socket(descriptor_));
    descriptor_ = -1;
  }
}

}  // namespace brimlow
