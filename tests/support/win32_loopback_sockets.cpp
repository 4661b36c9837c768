/*
 * Winsock versions of the loopback helpers. A SOCKET handle travels through the header's int and
 * as_socket casts it back. Winsock is started once, lazily, and only listen_on_loopback starts it,
 * so the other calls depend on a listen having come first.
 */
#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>

#include "tests/support/loopback_sockets.h"

namespace brimlow::testing_support {
namespace {

// Winsock wants one start before any call; it ends with the process.
bool winsock_started() {
  // A function-local static is initialised once, even from several threads, so WSAStartup runs
  // once. A failed start is kept, and every later listen then fails.
  static const bool started = [] {
    WSADATA data{};
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}

SOCKET as_socket(int socket) { return static_cast<SOCKET>(socket); }

// Winsock's recv and send take an int length, so sizes are capped at 2^30 bytes. The caller gets a
// partial count and calls again.
int clamp_size(std::size_t size) { return static_cast<int>(std::min<std::size_t>(size, 1 << 30)); }

}  // namespace

int listen_on_loopback(int& port, int backlog) {
  if (!winsock_started()) return -1;
  const SOCKET handle = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (handle == INVALID_SOCKET) return -1;
  // Windows' SO_REUSEADDR would let another socket steal the port; exclusive use instead.
  const BOOL yes = TRUE;
  setsockopt(handle, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&yes),
             sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<unsigned short>(port));
  int length = sizeof address;
  if (bind(handle, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(handle, backlog) != 0 ||
      getsockname(handle, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    closesocket(handle);
    return -1;
  }
  port = ntohs(address.sin_port);
  return static_cast<int>(handle);
}

int wait_readable_for(int socket, int timeout_ms) {
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(as_socket(socket), &readable);
  // select takes seconds and microseconds: 2500 ms becomes {2, 500000}.
  timeval wait{timeout_ms / 1000, (timeout_ms % 1000) * 1000};
  // Winsock ignores select's first argument.
  const int ready = select(0, &readable, nullptr, nullptr, &wait);
  return ready == SOCKET_ERROR ? -1 : (ready > 0 ? 1 : 0);
}

int accept_connection(int listener) {
  const SOCKET handle = accept(as_socket(listener), nullptr, nullptr);
  return handle == INVALID_SOCKET ? -1 : static_cast<int>(handle);
}

long receive_some(int socket, char* buffer, std::size_t size) {
  return recv(as_socket(socket), buffer, clamp_size(size), 0);
}

// There is no flag here because Windows raises no signal when the peer has gone; send returns
// SOCKET_ERROR instead.
long send_some(int socket, const char* bytes, std::size_t size) {
  return send(as_socket(socket), bytes, clamp_size(size), 0);
}

void set_receive_timeout(int socket, int seconds) {
  // On Windows, SO_RCVTIMEO is a DWORD in milliseconds, not a timeval: 5 seconds becomes 5000.
  const DWORD stall = static_cast<DWORD>(seconds) * 1000;
  setsockopt(as_socket(socket), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&stall),
             sizeof stall);
}

void shut_down_and_close(int socket) {
  shutdown(as_socket(socket), SD_BOTH);
  closesocket(as_socket(socket));
}

void close_socket(int socket) { closesocket(as_socket(socket)); }

void reset_on_close(int socket) {
  // A zero linger time makes closesocket reset the connection, as on POSIX.
  linger abort{1, 0};
  setsockopt(as_socket(socket), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&abort),
             sizeof abort);
}

}  // namespace brimlow::testing_support
