#pragma once
// Internal to platform/: the calls each system's socket file (posix_socket.cpp,
// win32_socket.cpp) gives the socket's shared steps (socket_steps.cpp: the connect within
// its deadline, the waits, the send loop, the name lookup). Sockets are
// the ints TcpSocket keeps.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/text.h"

namespace brimlow::socket_calls {

enum class Interest { kRead, kWrite };

// How one wait of a slice ended.
enum class Slice {
  kReady,
  kNothing,      // the slice passed
  kSocketError,  // the socket holds an error (a refused connect, a reset)
  kInterrupted,  // a signal cut the wait short
  kFailed,       // the wait itself failed (no such socket)
};
Slice wait_slice(int socket, Interest interest, int slice_ms);

enum class Started { kConnected, kInProgress, kFailed };
// Makes the socket non-blocking and starts its connect to `address` (network byte order).
Started start_connect(int socket, std::uint32_t address, int port);
// After a started connect has become writable: whether it connected.
bool connect_succeeded(int socket);

// What send_some gives besides a count of bytes sent.
constexpr long kWouldBlock = -2;
constexpr long kInterrupted = -3;
long send_some(int socket, std::string_view data);

// Whether the system's network calls can be made (Winsock started); always on POSIX.
bool network_ready();

// Shared by both systems (socket_addresses.cpp):
// A dotted IPv4 address as it is (no shorthand forms like "127.1").
std::optional<std::uint32_t> parse_dotted(const Text& host);
// The system resolver's first IPv4 address for `host`; it may block for long.
std::optional<std::uint32_t> system_lookup(const std::string& host);

}  // namespace brimlow::socket_calls
