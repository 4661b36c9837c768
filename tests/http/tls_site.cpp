#include "tests/http/tls_site.h"

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include "platform/tls_trust.h"
#include "tests/support/loopback_sockets.h"

namespace brimlow::testing_support {
namespace {

constexpr int kPollSliceMs = 20;
// A client that stalls mid-connection cannot hold the site's thread longer.
constexpr int kStallSeconds = 5;

struct FreeSsl {
  void operator()(SSL* ssl) const { SSL_free(ssl); }
};
struct FreeBio {
  void operator()(BIO* bio) const { BIO_free(bio); }
};

// A server context presenting the certificate with its key; null when either does not load.
std::shared_ptr<SSL_CTX> server_context(const IssuedCertificate& certificate) {
  start_tls_library();  // the system's OpenSSL configuration only, as in the programs
  std::shared_ptr<SSL_CTX> context(SSL_CTX_new(TLS_server_method()), SSL_CTX_free);
  // Whatever key a test hands it: only the client's policy is under test.
  if (context) SSL_CTX_set_security_level(context.get(), 0);
  std::unique_ptr<BIO, FreeBio> cert_bio(
      BIO_new_mem_buf(certificate.certificate_pem.data(),
                      static_cast<int>(certificate.certificate_pem.size())));
  std::unique_ptr<BIO, FreeBio> key_bio(
      BIO_new_mem_buf(certificate.key_pem.data(), static_cast<int>(certificate.key_pem.size())));
  if (!context || !cert_bio || !key_bio) return nullptr;
  X509* x509 = PEM_read_bio_X509(cert_bio.get(), nullptr, nullptr, nullptr);
  EVP_PKEY* key = PEM_read_bio_PrivateKey(key_bio.get(), nullptr, nullptr, nullptr);
  const bool loaded = x509 && key && SSL_CTX_use_certificate(context.get(), x509) == 1 &&
                      SSL_CTX_use_PrivateKey(context.get(), key) == 1;
  X509_free(x509);
  EVP_PKEY_free(key);
  return loaded ? context : nullptr;
}

// A server-side TLS connection whose bytes go through memory and the loopback calls, not
// through OpenSSL's own socket writes: a client that hung up (a refused certificate) must
// not end the test process with a broken-pipe signal.
class TlsOverSocket {
 public:
  TlsOverSocket(SSL_CTX* context, int socket) : ssl_(SSL_new(context)), socket_(socket) {
    BIO* in = BIO_new(BIO_s_mem());
    BIO* out = BIO_new(BIO_s_mem());
    if (ssl_ && in && out) {
      SSL_set_bio(ssl_.get(), in, out);  // the connection owns both from here
      in_ = in;
      out_ = out;
    } else {
      BIO_free(in);
      BIO_free(out);
    }
  }

  bool ready() const { return in_ != nullptr; }
  bool session_reused() const { return SSL_session_reused(ssl_.get()) == 1; }

  // Runs one OpenSSL call to its end, moving bytes both ways while it wants more input.
  template <typename Call>
  int run(Call call) {
    for (;;) {
      const int result = call(ssl_.get());
      if (!send_pending()) return -1;
      if (result > 0 || SSL_get_error(ssl_.get(), result) != SSL_ERROR_WANT_READ ||
          !receive_more()) {
        return result;
      }
    }
  }

 private:
  bool send_pending() {
    char buffer[4096];
    int pending = 0;
    while ((pending = BIO_read(out_, buffer, sizeof buffer)) > 0) {
      for (int sent = 0; sent < pending;) {
        const long n = send_some(socket_, buffer + sent, static_cast<std::size_t>(pending - sent));
        if (n <= 0) return false;
        sent += static_cast<int>(n);
      }
    }
    return true;
  }

  bool receive_more() {
    char buffer[4096];
    const long got = receive_some(socket_, buffer, sizeof buffer);
    return got > 0 && BIO_write(in_, buffer, static_cast<int>(got)) == got;
  }

  std::unique_ptr<SSL, FreeSsl> ssl_;
  int socket_;
  BIO* in_ = nullptr;
  BIO* out_ = nullptr;
};

}  // namespace

TlsSite::TlsSite(const IssuedCertificate& certificate, std::string redirect_to)
    : redirect_to_(std::move(redirect_to)), context_(server_context(certificate)) {
  listener_ = listen_on_loopback(port_);
  if (listener_ >= 0) thread_ = std::thread([this] { serve(); });
}

TlsSite::~TlsSite() {
  stopping_ = true;
  if (thread_.joinable()) thread_.join();
  if (listener_ >= 0) close_socket(listener_);
}

std::string TlsSite::url(const std::string& host) const {
  return "https://" + host + ":" + std::to_string(port_) + "/";
}

void TlsSite::present(const IssuedCertificate& certificate) {
  std::shared_ptr<SSL_CTX> next = server_context(certificate);
  std::lock_guard lock(mutex_);
  context_ = std::move(next);
}

std::shared_ptr<ssl_ctx_st> TlsSite::presenting() const {
  std::lock_guard lock(mutex_);
  return context_;
}

void TlsSite::serve() {
  while (!stopping_) {
    if (wait_readable_for(listener_, kPollSliceMs) <= 0) continue;
    const int client = accept_connection(listener_);
    if (client < 0) continue;
    set_receive_timeout(client, kStallSeconds);
    answer(client);
    shut_down_and_close(client);
  }
}

void TlsSite::answer(int client) {
  const std::shared_ptr<SSL_CTX> context = presenting();
  if (!context) return;
  TlsOverSocket tls(context.get(), client);
  if (!tls.ready() || tls.run(SSL_accept) != 1) return;
  ++handshakes_;
  if (tls.session_reused()) ++resumed_;
  std::string request;
  char buffer[4096];
  while (request.find("\r\n\r\n") == std::string::npos) {
    const int got = tls.run([&](SSL* ssl) { return SSL_read(ssl, buffer, sizeof buffer); });
    if (got <= 0) return;
    request.append(buffer, static_cast<std::size_t>(got));
  }
  ++requests_;
  const std::string response =
      redirect_to_.empty()
          ? "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok"
          : "HTTP/1.1 302 Found\r\nLocation: " + redirect_to_ +
                "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
  if (tls.run([&](SSL* ssl) {
        return SSL_write(ssl, response.data(), static_cast<int>(response.size()));
      }) > 0) {
    tls.run(SSL_shutdown);
  }
}

}  // namespace brimlow::testing_support
