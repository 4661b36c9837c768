#include "mail/tls_stream.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <chrono>

#include "platform/tls_trust.h"

namespace brimlow {
namespace {

using Clock = std::chrono::steady_clock;

// The oldest error OpenSSL queued for this thread, as text; `fallback` when there is none.
Text openssl_failure(std::string_view fallback) {
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return Text(fallback);
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return text;
}

SSL_CTX* new_client_context(const Text& extra_ca_file, Text& failure) {
  start_tls_library();
  SSL_CTX* context = SSL_CTX_new(TLS_client_method());
  if (context == nullptr) {
    failure = openssl_failure("TLS: no context");
    return nullptr;
  }
  SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
  SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
  if (!load_system_roots(context) ||
      (!extra_ca_file.empty() &&
       SSL_CTX_load_verify_locations(context, extra_ca_file.c_str(), nullptr) != 1)) {
    failure = "TLS: the trusted certificates cannot be loaded: " + openssl_failure("unknown");
    SSL_CTX_free(context);
    return nullptr;
  }
  defer_to_system_verdict(context, !extra_ca_file.empty());
  return context;
}

}  // namespace

void TlsStream::FreeContext::operator()(ssl_ctx_st* context) const { SSL_CTX_free(context); }
void TlsStream::FreeSession::operator()(ssl_st* session) const { SSL_free(session); }

TlsStream::TlsStream() = default;
TlsStream::~TlsStream() = default;

bool TlsStream::start(TcpSocket& socket, const Text& host, const Text& extra_ca_file,
                      int timeout_ms, int total_ms, const std::stop_token& stop,
                      Text& failure) {
  end();
  ERR_clear_error();
  // Loading the system's CA store costs more than the handshake itself: the context is
  // made once and kept for later connections (with the same trusted files).
  if (!context_ || context_ca_file_ != extra_ca_file) {
    context_.reset(new_client_context(extra_ca_file, failure));
    context_ca_file_ = extra_ca_file;
    if (!context_) return false;
  }
  ssl_.reset(SSL_new(context_.get()));
  if (!ssl_ || SSL_set_fd(ssl_.get(), socket.native_handle()) != 1) {
    failure = openssl_failure("TLS: no session");
    end();
    return false;
  }
  // The certificate must name the host asked for: an address as an address, a name as a
  // name (no partial wildcards), and only a name goes out as SNI.
  X509_VERIFY_PARAM* param = SSL_get0_param(ssl_.get());
  if (X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str()) != 1) {
    ERR_clear_error();
    SSL_set_hostflags(ssl_.get(), X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    if (SSL_set_tlsext_host_name(ssl_.get(), host.c_str()) != 1 ||
        SSL_set1_host(ssl_.get(), host.c_str()) != 1) {
      failure = openssl_failure("TLS: the host name cannot be checked");
      end();
      return false;
    }
  }

  const auto give_up = Clock::now() + std::chrono::milliseconds(total_ms);
  for (;;) {
    ERR_clear_error();
    const int result = SSL_connect(ssl_.get());
    socket.acknowledge_now();
    if (result == 1) return true;
    const int error = SSL_get_error(ssl_.get(), result);
    if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) {
      const long verified = SSL_get_verify_result(ssl_.get());
      if (verified != X509_V_OK) {
        failure = Text("TLS: the server's certificate is not accepted: ") +
                  X509_verify_cert_error_string(verified);
      } else {
        failure = "TLS: handshake failed: " +
                  openssl_failure("the server ended the connection");
      }
      end();
      return false;
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(give_up - Clock::now());
    const int wait_ms = static_cast<int>(std::clamp<long long>(left.count(), 0, timeout_ms));
    const TcpSocket::Wait wait = error == SSL_ERROR_WANT_READ
                                     ? socket.wait_readable(wait_ms, stop)
                                     : socket.wait_writable(wait_ms, stop);
    if (wait != TcpSocket::Wait::kReady) {
      // A stop request reads as the time-out.
      failure = wait == TcpSocket::Wait::kTimedOut ? "TLS: time-out: the handshake stalled"
                                                   : "TLS: network error during the handshake";
      end();
      return false;
    }
  }
}

bool TlsStream::send_all(TcpSocket& socket, std::string_view data, int timeout_ms,
                         const std::stop_token& stop) {
  while (!data.empty()) {
    if (!ssl_) return false;
    ERR_clear_error();
    const int sent = SSL_write(ssl_.get(), data.data(),
                               static_cast<int>(std::min<std::size_t>(data.size(), 1 << 30)));
    if (sent > 0) {
      data.remove_prefix(static_cast<std::size_t>(sent));
      continue;
    }
    // A write that has to wait is retried with the same bytes, as OpenSSL requires.
    const int error = SSL_get_error(ssl_.get(), sent);
    TcpSocket::Wait wait = TcpSocket::Wait::kFailed;
    if (error == SSL_ERROR_WANT_WRITE) wait = socket.wait_writable(timeout_ms, stop);
    if (error == SSL_ERROR_WANT_READ) wait = socket.wait_readable(timeout_ms, stop);
    if (wait != TcpSocket::Wait::kReady) return false;
  }
  return true;
}

TcpSocket::Wait TlsStream::wait_readable(TcpSocket& socket, int timeout_ms,
                                         const std::stop_token& stop) {
  if (!ssl_) return TcpSocket::Wait::kFailed;
  // Bytes already deciphered are not on the socket any more.
  if (SSL_pending(ssl_.get()) > 0) return TcpSocket::Wait::kReady;
  // Waiting for data then would spin while data is there, or sleep to the time-out while
  // the peer waits for what is stuck in our send buffer.
  if (read_wants_write_) return socket.wait_writable(timeout_ms, stop);
  return socket.wait_readable(timeout_ms, stop);
}

long TlsStream::read_some(TcpSocket& socket, Text& buffer) {
  if (!ssl_) return -1;
  char chunk[4096];
  ERR_clear_error();
  const int got = SSL_read(ssl_.get(), chunk, sizeof chunk);
  socket.acknowledge_now();
  read_wants_write_ = false;
  if (got > 0) {
    buffer.append(chunk, static_cast<std::size_t>(got));
    return got;
  }
  switch (SSL_get_error(ssl_.get(), got)) {
    case SSL_ERROR_WANT_WRITE:
      read_wants_write_ = true;
      return -2;
    case SSL_ERROR_WANT_READ:
      return -2;  // only part of a record, or a record without data (a session ticket)
    case SSL_ERROR_ZERO_RETURN:
      return 0;
    case SSL_ERROR_SYSCALL:
      return ERR_peek_error() == 0 ? 0 : -1;  // a peer gone without close_notify: ended
    default:
      return -1;
  }
}

Text TlsStream::description() const {
  if (!ssl_) return {};
  return Text(SSL_get_version(ssl_.get())) + ' ' + SSL_get_cipher_name(ssl_.get());
}

void TlsStream::end() {
  ssl_.reset();
  read_wants_write_ = false;
}

}  // namespace brimlow
