#pragma once
// The socket calls of the tests' raw local peers (they listen on 127.0.0.1 inside the test
// process), one file per system behind this header: posix_loopback_sockets.cpp and
// win32_loopback_sockets.cpp. Sockets are plain ints; -1 is none.

#include <cstddef>

namespace brimlow::testing_support {

// A socket listening on 127.0.0.1 at `port`, or with 0 at a port the system picks; the
// port is written back to `port`. Room for `backlog` connections not yet accepted; -1 on
// failure.
int listen_on_loopback(int& port, int backlog = 16);

// Waits up to `timeout_ms` until `socket` can be read (or accepted from): 1 ready,
// 0 timed out, -1 failed.
int wait_readable_for(int socket, int timeout_ms);

// The next connection on a listening socket; -1 on failure.
int accept_connection(int listener);

// recv and send: the count moved, 0 at the end of the stream, negative on failure. A peer
// that has gone away never raises a signal.
long receive_some(int socket, char* buffer, std::size_t size);
long send_some(int socket, const char* bytes, std::size_t size);

// Blocking reads on `socket` give up after `seconds` (a stalled peer cannot hold a thread).
void set_receive_timeout(int socket, int seconds);

// The next close of `socket` sends a reset instead of an orderly end.
void reset_on_close(int socket);

// Ends both directions, then closes.
void shut_down_and_close(int socket);
void close_socket(int socket);

}  // namespace brimlow::testing_support
