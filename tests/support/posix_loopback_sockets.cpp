/*
 * POSIX versions of the loopback helpers. Each one wraps one or two socket calls and passes the
 * system's result straight through, with descriptors as the plain ints the header uses. Sockets
 * are opened close-on-exec, so a tool a test spawns does not inherit a peer's socket, and sends
 * never raise SIGPIPE.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tests/support/loopback_sockets.h"

namespace brimlow::testing_support {

int listen_on_loopback(int& port, int backlog) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const int yes = 1;
  // Lets a fixed port be bound again while a connection from an earlier run on it still sits in
  // TIME_WAIT.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<unsigned short>(port));
  socklen_t length = sizeof address;
  // With port 0, getsockname reads back the port the system chose. A failure at any of the three
  // steps closes the socket, so none is left open.
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(fd, backlog) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    close(fd);
    return -1;
  }
  port = ntohs(address.sin_port);
  return fd;
}

int wait_readable_for(int socket, int timeout_ms) {
  pollfd poller{socket, POLLIN, 0};
  const int ready = poll(&poller, 1, timeout_ms);
  // poll gives the count of ready descriptors, 0 on time-out and -1 on failure. With one
  // descriptor, any count above 0 becomes 1.
  return ready > 0 ? 1 : ready;
}

int accept_connection(int listener) { return accept4(listener, nullptr, nullptr, SOCK_CLOEXEC); }

long receive_some(int socket, char* buffer, std::size_t size) {
  return recv(socket, buffer, size, 0);
}

long send_some(int socket, const char* bytes, std::size_t size) {
  // With MSG_NOSIGNAL, a send to a closed peer fails with EPIPE instead of killing the process.
  return ::send(socket, bytes, size, MSG_NOSIGNAL);
}

void set_receive_timeout(int socket, int seconds) {
  timeval stall{seconds, 0};
  setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &stall, sizeof stall);
}

void shut_down_and_close(int socket) {
  shutdown(socket, SHUT_RDWR);
  close(socket);
}

void close_socket(int socket) { close(socket); }

void reset_on_close(int socket) {
  // Linger on with a zero time: close drops unsent data and sends RST.
  linger abort{1, 0};
  setsockopt(socket, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
}

}  // namespace brimlow::testing_support
