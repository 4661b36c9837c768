// The SMTP client's socket on POSIX: the socket calls the shared steps (socket_steps.cpp)
// make, with poll() for the waits, and the rest of TcpSocket.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>

#include "platform/socket.h"
#include "platform/socket_steps.h"

namespace brimlow {

namespace socket_calls {

Slice wait_slice(int socket, Interest interest, int slice_ms) {
  pollfd entry{socket, static_cast<short>(interest == Interest::kRead ? POLLIN : POLLOUT), 0};
  const int result = ::poll(&entry, 1, slice_ms);
  if (result < 0) return errno == EINTR ? Slice::kInterrupted : Slice::kFailed;
  if (result == 0) return Slice::kNothing;
  if (entry.revents & POLLNVAL) return Slice::kFailed;
  // A hang-up reads as the end of the stream, so it counts as ready.
  return (entry.revents & POLLERR) ? Slice::kSocketError : Slice::kReady;
}

Started start_connect(int socket, std::uint32_t address, int port) {
  const int flags = ::fcntl(socket, F_GETFL, 0);
  if (flags < 0 || ::fcntl(socket, F_SETFL, flags | O_NONBLOCK) != 0) return Started::kFailed;
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_port = htons(static_cast<std::uint16_t>(port));
  target.sin_addr.s_addr = address;
  if (::connect(socket, reinterpret_cast<const sockaddr*>(&target), sizeof target) == 0) {
    return Started::kConnected;
  }
  return errno == EINPROGRESS ? Started::kInProgress : Started::kFailed;
}

bool connect_succeeded(int socket) {
  int error = 0;
  socklen_t length = sizeof error;
  return ::getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
}

long send_some(int socket, std::string_view data) {
  const ssize_t sent = ::send(socket, data.data(), data.size(), MSG_NOSIGNAL);
  if (sent >= 0) return static_cast<long>(sent);
  if (errno == EINTR) return kInterrupted;
  return errno == EAGAIN || errno == EWOULDBLOCK ? kWouldBlock : -1;
}

bool network_ready() { return true; }

}  // namespace socket_calls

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
