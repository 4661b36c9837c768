#include "platform/tls_trust.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace brimlow {
namespace {

Bytes der_of(X509* certificate) {
  const int size = i2d_X509(certificate, nullptr);
  if (size <= 0) return {};
  Bytes der(static_cast<std::size_t>(size));
  unsigned char* next = der.data();
  i2d_X509(certificate, &next);
  return der;
}

// The server's certificate first, then the others it sent, as the engine wants them.
std::vector<Bytes> sent_chain(X509_STORE_CTX* store_context) {
  std::vector<Bytes> chain;
  X509* leaf = X509_STORE_CTX_get0_cert(store_context);
  if (leaf == nullptr) return chain;
  chain.push_back(der_of(leaf));
  STACK_OF(X509)* sent = X509_STORE_CTX_get0_untrusted(store_context);
  for (int i = 0; i < sk_X509_num(sent); ++i) {
    X509* certificate = sk_X509_value(sent, i);
    if (X509_cmp(certificate, leaf) != 0) chain.push_back(der_of(certificate));
  }
  return chain;
}

struct FreeOpenSsl {
  void operator()(char* text) const { OPENSSL_free(text); }
};

// The name the certificate must carry: the one asked for (mail), else the one sent as SNI
// (curl, which checks the name itself as well). Empty for an address.
Text expected_name(X509_STORE_CTX* store_context, const X509_VERIFY_PARAM* param) {
  if (const char* host = X509_VERIFY_PARAM_get0_host(const_cast<X509_VERIFY_PARAM*>(param), 0)) {
    return host;
  }
  const auto* ssl = static_cast<const SSL*>(
      X509_STORE_CTX_get_ex_data(store_context, SSL_get_ex_data_X509_STORE_CTX_idx()));
  const char* sni = ssl ? SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name) : nullptr;
  return sni ? Text(sni) : Text();
}

// OpenSSL's own name check, for a chain it gave up on before reaching it.
int host_result(X509_STORE_CTX* store_context, const X509_VERIFY_PARAM* param) {
  X509* leaf = X509_STORE_CTX_get0_cert(store_context);
  auto* writable = const_cast<X509_VERIFY_PARAM*>(param);
  if (const char* host = X509_VERIFY_PARAM_get0_host(writable, 0)) {
    return X509_check_host(leaf, host, 0, X509_VERIFY_PARAM_get_hostflags(param), nullptr) == 1
               ? X509_V_OK
               : X509_V_ERR_HOSTNAME_MISMATCH;
  }
  const std::unique_ptr<char, FreeOpenSsl> ip(X509_VERIFY_PARAM_get1_ip_asc(writable));
  if (ip) {
    return X509_check_ip_asc(leaf, ip.get(), 0) == 1 ? X509_V_OK
                                                     : X509_V_ERR_IP_ADDRESS_MISMATCH;
  }
  return X509_V_OK;
}

// Marks a context whose roots include a test's own authority (any non-null argument).
char extra_roots_mark;

int verify_with_system(X509_STORE_CTX* store_context, void* extra_roots) {
  const bool openssl_passed = X509_verify_cert(store_context) == 1;
  const int openssl_result =
      openssl_passed ? X509_V_OK : X509_STORE_CTX_get_error(store_context);
  const X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(store_context);
  const std::unique_ptr<char, FreeOpenSsl> ip(
      X509_VERIFY_PARAM_get1_ip_asc(const_cast<X509_VERIFY_PARAM*>(param)));
  const std::optional<ChainVerdict> verdict =
      system_chain_verdict(sent_chain(store_context), expected_name(store_context, param));
  if (!verdict) return openssl_passed ? 1 : 0;
  int result = combined_verify_result(openssl_result, *verdict, ip != nullptr,
                                      extra_roots != nullptr);
  if (result == X509_V_OK && !openssl_passed) result = host_result(store_context, param);
  X509_STORE_CTX_set_error(store_context, result);
  ERR_clear_error();
  return result == X509_V_OK ? 1 : 0;
}

}  // namespace

void start_tls_library() {
  constexpr std::uint64_t kTexts = OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS;
  if (system_roots() != SystemRoots::kOpenSslDefaultPaths) {
    // OpenSSL's folder there is one an ordinary user may create.
    OPENSSL_init_ssl(OPENSSL_INIT_NO_LOAD_CONFIG | kTexts, nullptr);
    return;
  }
  // OpenSSL's folder is the system's own (root's), and its configuration file carries the
  // system's policy (the lowest key strength, the protocols). Named outright, so
  // OPENSSL_CONF cannot put another file in its place.
  const std::string file = tls_configuration_file();
  OPENSSL_INIT_SETTINGS* settings = OPENSSL_INIT_new();
  if (settings != nullptr) OPENSSL_INIT_set_config_filename(settings, file.c_str());
  // Without settings no file is read at all rather than the one OPENSSL_CONF names.
  OPENSSL_init_ssl((settings != nullptr ? OPENSSL_INIT_LOAD_CONFIG : OPENSSL_INIT_NO_LOAD_CONFIG) |
                       kTexts,
                   settings);
  OPENSSL_INIT_free(settings);
}

std::string tls_configuration_file() {
  if (system_roots() != SystemRoots::kOpenSslDefaultPaths) return {};
  return std::string(OPENSSL_info(OPENSSL_INFO_CONFIG_DIR)) + "/openssl.cnf";
}

bool load_system_roots(ssl_ctx_st* context) {
  if (system_roots() == SystemRoots::kOpenSslDefaultPaths) {
    return SSL_CTX_set_default_verify_paths(context) == 1;
  }
  X509_STORE* store = SSL_CTX_get_cert_store(context);
  for (const Bytes& der : system_root_certificates()) {
    const unsigned char* next = der.data();
    if (X509* certificate = d2i_X509(nullptr, &next, static_cast<long>(der.size()))) {
      X509_STORE_add_cert(store, certificate);  // a duplicate is refused, harmlessly
      X509_free(certificate);
    }
  }
  ERR_clear_error();
  return true;
}

std::string environment_ca_file() {
  if (system_roots() != SystemRoots::kOpenSslDefaultPaths) return {};
  const char* file = std::getenv(X509_get_default_cert_file_env());
  return file != nullptr ? file : "";
}

void defer_to_system_verdict(ssl_ctx_st* context, bool extra_roots) {
  if (system_roots() == SystemRoots::kOpenSslDefaultPaths) return;
  SSL_CTX_set_cert_verify_callback(context, verify_with_system,
                                   extra_roots ? &extra_roots_mark : nullptr);
}

int combined_verify_result(int openssl_result, ChainVerdict verdict, bool address_host,
                           bool extra_roots) {
  switch (verdict) {
    case ChainVerdict::kTrusted:
      return X509_V_OK;
    case ChainVerdict::kUntrustedRoot:
      // OpenSSL's roots are a copy of the system's store, plus a test's own authority: its
      // pass stands only for the latter (the store may have lost a root since the copy).
      if (openssl_result == X509_V_OK) {
        return extra_roots ? X509_V_OK : X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY;
      }
      return openssl_result;
    case ChainVerdict::kNameMismatch:
      return address_host ? X509_V_ERR_IP_ADDRESS_MISMATCH : X509_V_ERR_HOSTNAME_MISMATCH;
    case ChainVerdict::kExpired:
      return X509_V_ERR_CERT_HAS_EXPIRED;
    case ChainVerdict::kRevoked:
      return X509_V_ERR_CERT_REVOKED;
    case ChainVerdict::kDistrusted:
      return X509_V_ERR_CERT_REJECTED;
    case ChainVerdict::kRefused:
      break;
  }
  return openssl_result != X509_V_OK ? openssl_result : X509_V_ERR_CERT_UNTRUSTED;
}

}  // namespace brimlow
