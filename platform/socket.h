#pragma once
// The SMTP client's one TCP socket. The connect, the waits and the send loop are written
// once (socket_steps.cpp); the socket calls live in one file per system (posix_socket.cpp,
// win32_socket.cpp).

#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "base/text.h"

namespace brimlow {

// A blocking lookup of a host name's first IPv4 address (network byte order).
using BlockingNameLookup = std::function<std::optional<std::uint32_t>(const std::string& host)>;

// The first IPv4 address of `host` in network byte order: a dotted address as it is,
// otherwise from a name lookup. The system resolver may take many seconds, so the lookup
// runs on a thread of its own while this waits for at most `timeout_ms`, or until `stop`
// is requested; a lookup still going then is left to finish alone. Only one lookup runs at a time: a call
// while an abandoned one still runs waits for it (within its own time-out) and then starts
// its own, or takes its answer when it asked for the same name. `lookup` replaces the
// system resolver (tests).
std::optional<std::uint32_t> resolve_ipv4(const Text& host, int timeout_ms,
                                          const std::stop_token& stop = {},
                                          const BlockingNameLookup& lookup = {});

// An IPv4 stream socket; closed when the owner goes away. Every wait takes an optional
// stop token: a stop request ends the wait within a few tens of milliseconds, as its
// time-out would (the step fails). An empty token is never stopped.
class TcpSocket {
 public:
  enum class Wait { kReady, kTimedOut, kFailed };

  TcpSocket() = default;
  ~TcpSocket();
  TcpSocket(TcpSocket&& other) noexcept;
  TcpSocket& operator=(TcpSocket&& other) noexcept;
  TcpSocket(const TcpSocket&) = delete;
  TcpSocket& operator=(const TcpSocket&) = delete;

  bool is_open() const { return descriptor_ >= 0; }

  // Closes any socket held and creates a fresh one with a minimal send buffer.
  bool create();

  // Resolves `host` (resolve_ipv4) and connects; the lookup and the connect together take
  // at most `timeout_ms`, and both wait like every other wait.
  bool connect_to(const Text& host, int port, int timeout_ms, const std::stop_token& stop = {});

  // Sends every byte, waiting at most `timeout_ms` for room each time the peer stalls.
  bool send_all(std::string_view data, int timeout_ms, const std::stop_token& stop = {});

  // Waits up to `timeout_ms` (0: just asks) until data or end of stream can be read.
  Wait wait_readable(int timeout_ms, const std::stop_token& stop = {});

  // Waits up to `timeout_ms` until a write can go out.
  Wait wait_writable(int timeout_ms, const std::stop_token& stop = {});

  // Appends what is there to `buffer`: the count read, 0 at end of stream, -1 on error,
  // -2 when nothing was there after all.
  long read_some(Text& buffer);

  // Acknowledges received data at once instead of after the delayed-acknowledgement time.
  // read_some does it itself; a TLS layer that reads the handle directly calls this.
  void acknowledge_now();

  void close();

  // The address this end of a connected socket uses, in network byte order; nothing when
  // it is not connected.
  std::optional<std::uint32_t> local_ipv4() const;

  // The system's handle, for a TLS layer that reads and writes it itself; -1 when closed.
  int native_handle() const { return descriptor_; }

 private:
  int descriptor_ = -1;
};

}  // namespace brimlow
