#pragma once
// TLS over the SMTP client's socket (OpenSSL libssl). TLS 1.2 or newer only; the server's
// certificate must chain to the system's CA store (on Windows: the system's chain engine has
// the last word) and name the host that was asked for.
// Every handshake, read and write step waits on the socket's readiness, ended early by a
// stop request exactly like the plain exchange.

#include <memory>
#include <stop_token>
#include <string_view>

#include "base/text.h"
#include "platform/socket.h"

struct ssl_st;
struct ssl_ctx_st;

namespace brimlow {

class TlsStream {
 public:
  TlsStream();
  ~TlsStream();
  TlsStream(const TlsStream&) = delete;
  TlsStream& operator=(const TlsStream&) = delete;

  bool is_active() const { return ssl_ != nullptr; }

  // Runs the client handshake on `socket` (connected, non-blocking). `host` is what the
  // certificate must name: a host name (also sent as SNI) or an IP address. `extra_ca_file`,
  // when not empty, is trusted besides the system's store (tests only). Each wait for the
  // peer is bounded by `timeout_ms` of silence and the whole handshake by `total_ms`.
  // On failure nothing stays active and `failure` says why.
  bool start(TcpSocket& socket, const Text& host, const Text& extra_ca_file, int timeout_ms,
             int total_ms, const std::stop_token& stop, Text& failure);

  // As TcpSocket's calls of the same names, through the TLS session. wait_readable waits
  // until read_some can go on: for data, or for room to write when the last read had to
  // send something first (its answer to a key update, behind a full send buffer).
  bool send_all(TcpSocket& socket, std::string_view data, int timeout_ms,
                const std::stop_token& stop = {});
  TcpSocket::Wait wait_readable(TcpSocket& socket, int timeout_ms,
                                const std::stop_token& stop = {});
  long read_some(TcpSocket& socket, Text& buffer);

  // The protocol and cipher agreed, e.g. "TLSv1.3 TLS_AES_256_GCM_SHA384".
  Text description() const;

  // Drops the session without waiting for the peer (the socket is closed next anyway).
  // The verification settings stay for the next start.
  void end();

 private:
  struct FreeContext {
    void operator()(ssl_ctx_st* context) const;
  };
  struct FreeSession {
    void operator()(ssl_st* session) const;
  };
  std::unique_ptr<ssl_ctx_st, FreeContext> context_;
  Text context_ca_file_;  // the extra CA file context_ was made with
  std::unique_ptr<ssl_st, FreeSession> ssl_;
  bool read_wants_write_ = false;  // the last SSL_read stopped on a write that would block
};

}  // namespace brimlow
