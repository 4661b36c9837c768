#pragma once
// A certificate authority made in the test process with OpenSSL's own calls (so it works
// the same under Wine, where no openssl command runs), and server certificates from it
// with exact start and end times.

#include <cstdint>
#include <memory>
#include <string>

namespace brimlow::testing_support {

// A server certificate and its key (PEM), with what a client should read from it.
struct IssuedCertificate {
  std::string certificate_pem;
  std::string key_pem;
  std::int64_t not_before_utc = 0;  // seconds since 1970-01-01 00:00 UTC
  std::int64_t not_after_utc = 0;
  std::string sha256_hex;           // of the certificate's DER bytes, lower case
};

class TestAuthority {
 public:
  // One for the whole test process, made on first use.
  static const TestAuthority& for_this_process();

  TestAuthority();
  ~TestAuthority();
  TestAuthority(const TestAuthority&) = delete;
  TestAuthority& operator=(const TestAuthority&) = delete;

  bool ready() const { return ready_; }
  // A PEM file of the authority's certificate, for WebRequestArgs::test_ca_file; removed
  // with the authority.
  const std::string& ca_file() const { return ca_file_; }

  // A certificate for `alt_names` (e.g. "DNS:localhost,IP:127.0.0.1") valid from
  // `not_before_utc` to `not_after_utc`; empty PEM texts when it could not be made.
  IssuedCertificate issue(const std::string& alt_names, std::int64_t not_before_utc,
                          std::int64_t not_after_utc) const;

 private:
  struct Keys;
  std::unique_ptr<Keys> keys_;
  std::string ca_file_;
  bool ready_ = false;
};

// Seconds since 1970-01-01 00:00 UTC now.
std::int64_t utc_now();

}  // namespace brimlow::testing_support
