#include "tests/shell/slow_tls_site.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <utility>

namespace brimlow::testing_support {
namespace {

using Clock = std::chrono::steady_clock;

// How long one connection may take in all; a client that went away mid-handshake must
// not hold the site (or the test's end) for longer.
constexpr auto kConnectionLimit = std::chrono::seconds(15);
constexpr int kSliceMs = 20;

struct FreeSsl {
  void operator()(SSL* ssl) const { SSL_free(ssl); }
};
struct FreeContext {
  void operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
};

// Waits in short slices, so the site's end is never held up; false once it is stopping.
bool pause(std::chrono::milliseconds length, const std::atomic<bool>& stopping) {
  const auto end = Clock::now() + length;
  while (Clock::now() < end) {
    if (stopping) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(kSliceMs));
  }
  return !stopping;
}

// Whether one OpenSSL call that wants the socket again may be retried.
bool may_retry(SSL* ssl, int result, Clock::time_point give_up, const std::atomic<bool>& stopping) {
  const int error = SSL_get_error(ssl, result);
  return (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) && !stopping &&
         Clock::now() < give_up;
}

}  // namespace

SlowTlsSite::SlowTlsSite(std::string certificate_file, std::string key_file,
                         std::chrono::milliseconds handshake_delay)
    : certificate_file_(std::move(certificate_file)),
      key_file_(std::move(key_file)),
      handshake_delay_(handshake_delay) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener_ < 0) return;
  const int yes = 1;
  ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, 16) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return;
  }
  port_ = ntohs(address.sin_port);
  ready_ = true;
  thread_ = std::thread([this] { serve(); });
}

SlowTlsSite::~SlowTlsSite() {
  stopping_ = true;
  if (thread_.joinable()) thread_.join();
  if (listener_ >= 0) ::close(listener_);
}

std::string SlowTlsSite::url() const {
  return "https://127.0.0.1:" + std::to_string(port_) + "/";
}

void SlowTlsSite::serve() {
  // A client that gave up leaves a closed socket behind; writing to it must fail, not end
  // the test process. The signal goes to the thread that wrote, so this thread blocks it.
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
  std::unique_ptr<SSL_CTX, FreeContext> context(SSL_CTX_new(TLS_server_method()));
  if (!context ||
      SSL_CTX_use_certificate_chain_file(context.get(), certificate_file_.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(context.get(), key_file_.c_str(), SSL_FILETYPE_PEM) != 1) {
    return;
  }
  while (!stopping_) {
    pollfd waiting{listener_, POLLIN, 0};
    if (::poll(&waiting, 1, kSliceMs) <= 0) continue;
    const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    ++connections_;
    // Socket calls give up after a slice, so the loops below can look at the clock and
    // the stop flag; OpenSSL sees a retryable wait.
    const timeval slice{0, kSliceMs * 1000};
    ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &slice, sizeof slice);
    ::setsockopt(client, SOL_SOCKET, SO_SNDTIMEO, &slice, sizeof slice);
    std::unique_ptr<SSL, FreeSsl> ssl(SSL_new(context.get()));
    if (ssl && SSL_set_fd(ssl.get(), client) == 1) answer_on(ssl.get());
    ERR_clear_error();
    ::close(client);
  }
}

void SlowTlsSite::answer_on(SSL* ssl) {
  const auto give_up = Clock::now() + kConnectionLimit;
  // The client's first flight has arrived by now; the site's answer takes the long way.
  if (!pause(handshake_delay_, stopping_)) return;
  for (;;) {
    const int result = SSL_accept(ssl);
    if (result == 1) break;
    if (!may_retry(ssl, result, give_up, stopping_)) return;
  }
  std::string request;
  char buffer[4096];
  while (request.find("\r\n\r\n") == std::string::npos) {
    const int got = SSL_read(ssl, buffer, sizeof buffer);
    if (got > 0) {
      request.append(buffer, static_cast<std::size_t>(got));
    } else if (!may_retry(ssl, got, give_up, stopping_)) {
      return;
    }
  }
  const std::string response =
      "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 2\r\n"
      "Connection: close\r\n\r\nup";
  std::size_t sent = 0;
  while (sent < response.size()) {
    const int wrote = SSL_write(ssl, response.data() + sent, static_cast<int>(response.size() - sent));
    if (wrote > 0) {
      sent += static_cast<std::size_t>(wrote);
    } else if (!may_retry(ssl, wrote, give_up, stopping_)) {
      return;
    }
  }
  ++answered_;
  SSL_shutdown(ssl);
}

}  // namespace brimlow::testing_support
