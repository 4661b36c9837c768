// The SMTP client's socket on Winsock: the socket calls the shared steps (socket_steps.cpp)
// make, with select() for the waits (WSAPoll misses a refused connect on older systems),
// and the rest of TcpSocket.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <mstcpip.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "platform/socket.h"
#include "platform/socket_steps.h"

namespace brimlow {
namespace {

// Winsock wants one start before any call; the first caller starts it for the process's
// life (it ends with the process).
bool winsock_started() {
  static const bool started = [] {
    WSADATA data{};
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}

// Socket handles are small kernel handle values; the int keeps the interface the same.
SOCKET as_socket(int descriptor) { return static_cast<SOCKET>(descriptor); }

}  // namespace

namespace socket_calls {

// A failed connect shows in the exception set.
Slice wait_slice(int socket, Interest interest, int slice_ms) {
  fd_set ready;
  fd_set failed;
  FD_ZERO(&ready);
  FD_ZERO(&failed);
  FD_SET(as_socket(socket), &ready);
  FD_SET(as_socket(socket), &failed);
  timeval wait{slice_ms / 1000, (slice_ms % 1000) * 1000};
  const int result = ::select(0, interest == Interest::kRead ? &ready : nullptr,
                              interest == Interest::kWrite ? &ready : nullptr, &failed, &wait);
  if (result == SOCKET_ERROR) return Slice::kFailed;
  if (FD_ISSET(as_socket(socket), &failed)) return Slice::kSocketError;
  return result > 0 ? Slice::kReady : Slice::kNothing;
}

Started start_connect(int socket, std::uint32_t address, int port) {
  u_long non_blocking = 1;
  if (::ioctlsocket(as_socket(socket), FIONBIO, &non_blocking) != 0) return Started::kFailed;
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_port = htons(static_cast<std::uint16_t>(port));
  target.sin_addr.s_addr = address;
  if (::connect(as_socket(socket), reinterpret_cast<const sockaddr*>(&target), sizeof target) ==
      0) {
    return Started::kConnected;
  }
  return ::WSAGetLastError() == WSAEWOULDBLOCK ? Started::kInProgress : Started::kFailed;
}

bool connect_succeeded(int socket) {
  int error = 0;
  int length = sizeof error;
  return ::getsockopt(as_socket(socket), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error),
                      &length) == 0 &&
         error == 0;
}

long send_some(int socket, std::string_view data) {
  const int chunk = static_cast<int>(std::min<std::size_t>(data.size(), 1 << 30));
  const int sent = ::send(as_socket(socket), data.data(), chunk, 0);
  if (sent != SOCKET_ERROR) return sent;
  return ::WSAGetLastError() == WSAEWOULDBLOCK ? kWouldBlock : -1;
}

bool network_ready() { return winsock_started(); }

}  // namespace socket_calls

bool TcpSocket::create() {
  close();
  if (!winsock_started()) return false;
  // Not inherited by child processes, like SOCK_CLOEXEC.
  const SOCKET handle =
      ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  if (handle == INVALID_SOCKET) return false;
  descriptor_ = static_cast<int>(handle);
  // The smallest send buffer the system allows: a line is handed to the peer at once.
  int zero = 0;
  ::setsockopt(handle, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&zero), sizeof zero);
  // Each command waits for its reply anyway; Nagle would only hold back a message's tail.
  int one = 1;
  ::setsockopt(handle, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
  return true;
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
