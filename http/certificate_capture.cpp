#include "http/certificate_capture.h"

#include <openssl/asn1.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <chrono>
#include <ctime>

namespace brimlow {
namespace {

// Seconds since 1970-01-01 00:00 UTC of a certificate date, read as UTC whatever the
// machine's time zone; none when the date does not parse.
std::optional<std::int64_t> utc_seconds(const ASN1_TIME* date) {
  std::tm parts{};
  if (date == nullptr || ASN1_TIME_to_tm(date, &parts) != 1) return std::nullopt;
  using namespace std::chrono;
  const sys_days day{year{parts.tm_year + 1900} / month{static_cast<unsigned>(parts.tm_mon + 1)} /
                     static_cast<unsigned>(parts.tm_mday)};
  return day.time_since_epoch().count() * std::int64_t{86400} + parts.tm_hour * 3600 +
         parts.tm_min * 60 + parts.tm_sec;
}

std::string sha256_hex(X509* certificate) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (X509_digest(certificate, EVP_sha256(), digest, &length) != 1) return {};
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    hex += kDigits[digest[i] >> 4];
    hex += kDigits[digest[i] & 0x0F];
  }
  return hex;
}

// SSL_CB_HANDSHAKE_DONE also comes for TLS 1.3's later messages (session tickets): the
// certificate is read once per connection.
void on_tls_event(const SSL* ssl, int where, int) {
  if ((where & SSL_CB_HANDSHAKE_DONE) == 0) return;
  auto* capture = static_cast<CertificateCapture*>(SSL_CTX_get_app_data(SSL_get_SSL_CTX(ssl)));
  if (capture == nullptr || capture->read_from == ssl) return;
  X509* leaf = SSL_get0_peer_certificate(ssl);
  if (leaf == nullptr) return;
  const std::optional<std::int64_t> not_before = utc_seconds(X509_get0_notBefore(leaf));
  const std::optional<std::int64_t> not_after = utc_seconds(X509_get0_notAfter(leaf));
  if (!not_before || !not_after) return;
  capture->read_from = ssl;
  capture->certificate = PeerCertificate{{}, *not_before, *not_after, sha256_hex(leaf)};
}

}  // namespace

void capture_server_certificates(ssl_ctx_st* context, CertificateCapture* capture) {
  // libcurl makes a context per connection and keeps none of its own data on it.
  SSL_CTX_set_app_data(context, capture);
  SSL_CTX_set_info_callback(context, on_tls_event);
}

}  // namespace brimlow
