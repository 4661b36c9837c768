#include "tests/http/tls_site.h"

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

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
  std::shared_ptr<SSL_CTX> context(SSL_CTX_new(TLS_server_method()), SSL_CTX_free);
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
  std::unique_ptr<SSL, FreeSsl> ssl(SSL_new(context.get()));
  if (!ssl || SSL_set_fd(ssl.get(), client) != 1 || SSL_accept(ssl.get()) != 1) return;
  ++handshakes_;
  if (SSL_session_reused(ssl.get())) ++resumed_;
  std::string request;
  char buffer[4096];
  while (request.find("\r\n\r\n") == std::string::npos) {
    const int got = SSL_read(ssl.get(), buffer, sizeof buffer);
    if (got <= 0) return;
    request.append(buffer, static_cast<std::size_t>(got));
  }
  ++requests_;
  const std::string response =
      redirect_to_.empty()
          ? "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok"
          : "HTTP/1.1 302 Found\r\nLocation: " + redirect_to_ +
                "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
  if (SSL_write(ssl.get(), response.data(), static_cast<int>(response.size())) > 0) {
    SSL_shutdown(ssl.get());
  }
}

}  // namespace brimlow::testing_support
