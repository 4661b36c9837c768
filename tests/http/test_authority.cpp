#include "tests/http/test_authority.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <fstream>
#include <random>
#include <system_error>

#include "platform/tls_trust.h"

namespace brimlow::testing_support {
namespace {

struct FreeKey {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct FreeCertificate {
  void operator()(X509* certificate) const { X509_free(certificate); }
};
struct FreeBio {
  void operator()(BIO* bio) const { BIO_free(bio); }
};
using KeyHandle = std::unique_ptr<EVP_PKEY, FreeKey>;
using CertificateHandle = std::unique_ptr<X509, FreeCertificate>;

constexpr std::int64_t kYear = 365 * 86400;

template <typename Write>
std::string pem_text(Write write) {
  std::unique_ptr<BIO, FreeBio> bio(BIO_new(BIO_s_mem()));
  if (!bio || write(bio.get()) != 1) return {};
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(size));
}

bool add_extension(X509* certificate, X509* issuer, int nid, const char* value) {
  X509V3_CTX context;
  X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
  if (extension == nullptr) return false;
  const bool added = X509_add_ext(certificate, extension, -1) == 1;
  X509_EXTENSION_free(extension);
  return added;
}

// A certificate for `key` named `common_name`, not yet signed; `issuer` null: its own.
CertificateHandle unsigned_certificate(EVP_PKEY* key, const std::string& common_name,
                                       X509* issuer, long serial, std::int64_t not_before,
                                       std::int64_t not_after) {
  CertificateHandle certificate(X509_new());
  if (!certificate) return nullptr;
  X509* made = certificate.get();
  X509_NAME* name = X509_get_subject_name(made);
  const auto* cn = reinterpret_cast<const unsigned char*>(common_name.c_str());
  if (X509_set_version(made, 2) != 1 ||
      ASN1_INTEGER_set(X509_get_serialNumber(made), serial) != 1 ||
      X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, cn, -1, -1, 0) != 1 ||
      X509_set_issuer_name(made, issuer ? X509_get_subject_name(issuer) : name) != 1 ||
      !ASN1_TIME_set(X509_getm_notBefore(made), static_cast<time_t>(not_before)) ||
      !ASN1_TIME_set(X509_getm_notAfter(made), static_cast<time_t>(not_after)) ||
      X509_set_pubkey(made, key) != 1) {
    return nullptr;
  }
  return certificate;
}

std::string sha256_hex(X509* certificate) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (X509_digest(certificate, EVP_sha256(), digest, &length) != 1) return {};
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    hex += "0123456789abcdef"[digest[i] >> 4];
    hex += "0123456789abcdef"[digest[i] & 0x0F];
  }
  return hex;
}

}  // namespace

std::int64_t utc_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

const TestAuthority& TestAuthority::for_this_process() {
  static const TestAuthority authority;
  return authority;
}

struct TestAuthority::Keys {
  KeyHandle authority_key;
  CertificateHandle authority;
  KeyHandle server_key;  // one key for every server certificate: only the certificate matters
  mutable long next_serial = 2;
};

TestAuthority::TestAuthority() : keys_(std::make_unique<Keys>()) {
  // As every program's main does first: the first OpenSSL call of the process would otherwise
  // read the machine's OpenSSL configuration (one capping TLS at 1.0 is planted under Wine),
  // and every context made after it, the site's and the check's, would follow it.
  start_tls_library();
  keys_->authority_key.reset(EVP_EC_gen("P-256"));
  keys_->server_key.reset(EVP_EC_gen("P-256"));
  if (!keys_->authority_key || !keys_->server_key) return;
  const std::int64_t now = utc_now();
  // A name of its own each time: Windows' chain engine looks issuers up by name, and one it
  // has met before (Wine keeps them) under the same name but another key would be taken
  // for this one's.
  const std::string name = "Brimlow Expiry Test CA " + std::to_string(std::random_device{}());
  keys_->authority = unsigned_certificate(keys_->authority_key.get(), name.c_str(), nullptr, 1,
                                          now - kYear, now + 10 * kYear);
  X509* authority = keys_->authority.get();
  if (!authority ||
      !add_extension(authority, authority, NID_basic_constraints, "critical,CA:TRUE") ||
      !add_extension(authority, authority, NID_key_usage, "critical,keyCertSign,cRLSign") ||
      !add_extension(authority, authority, NID_subject_key_identifier, "hash") ||
      X509_sign(authority, keys_->authority_key.get(), EVP_sha256()) == 0) {
    return;
  }
  const std::string pem = pem_text([&](BIO* bio) { return PEM_write_bio_X509(bio, authority); });
  // Named after the authority itself (a new key each time): test processes running side by
  // side never share the file. std::random_device is no help there: under mingw it may
  // give every process the same first number.
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() /
      ("brimlow-expiry-ca-" + std::to_string(std::hash<std::string>{}(pem)) + ".pem");
  std::ofstream out(file, std::ios::binary);
  out << pem;
  out.close();
  ca_file_ = file.string();
  ready_ = !pem.empty() && static_cast<bool>(out);
}

TestAuthority::~TestAuthority() {
  std::error_code ignored;
  if (!ca_file_.empty()) std::filesystem::remove(ca_file_, ignored);
}

IssuedCertificate TestAuthority::issue(const std::string& alt_names, std::int64_t not_before_utc,
                                       std::int64_t not_after_utc) const {
  IssuedCertificate issued;
  X509* authority = keys_->authority.get();
  if (!ready_) return issued;
  CertificateHandle certificate =
      unsigned_certificate(keys_->server_key.get(), "Brimlow expiry test server", authority,
                           keys_->next_serial++, not_before_utc, not_after_utc);
  X509* made = certificate.get();
  if (!made || !add_extension(made, authority, NID_subject_alt_name, alt_names.c_str()) ||
      !add_extension(made, authority, NID_basic_constraints, "CA:FALSE") ||
      !add_extension(made, authority, NID_ext_key_usage, "serverAuth") ||
      !add_extension(made, authority, NID_authority_key_identifier, "keyid") ||
      X509_sign(made, keys_->authority_key.get(), EVP_sha256()) == 0) {
    return issued;
  }
  issued.certificate_pem = pem_text([&](BIO* bio) { return PEM_write_bio_X509(bio, made); });
  issued.key_pem = pem_text([&](BIO* bio) {
    return PEM_write_bio_PrivateKey(bio, keys_->server_key.get(), nullptr, nullptr, 0, nullptr,
                                    nullptr);
  });
  issued.not_before_utc = not_before_utc;
  issued.not_after_utc = not_after_utc;
  issued.sha256_hex = sha256_hex(made);
  return issued;
}

}  // namespace brimlow::testing_support
