// How OpenSSL's verify result and the system chain engine's verdict combine into the result
// that stands. The failure texts come from that result, so a refusal must keep OpenSSL's own
// reason wherever OpenSSL refused for the same cause, and a pass of either side must not
// hide a refusal that only the engine can see (a distrusted certificate).

#include "platform/tls_trust.h"

#include <openssl/x509_vfy.h>

#include <gtest/gtest.h>

#include <ostream>

namespace brimlow {
namespace {

struct CombineCase {
  const char* name;
  int openssl;
  ChainVerdict verdict;
  bool address_host;
  bool extra_roots;
  int expected;
};

void PrintTo(const CombineCase& c, std::ostream* out) { *out << c.name; }

class CombinedVerifyResultTest : public ::testing::TestWithParam<CombineCase> {};

TEST_P(CombinedVerifyResultTest, GivesTheResultThatStands) {
  const CombineCase& c = GetParam();
  EXPECT_EQ(combined_verify_result(c.openssl, c.verdict, c.address_host, c.extra_roots),
            c.expected)
      << X509_verify_cert_error_string(
             combined_verify_result(c.openssl, c.verdict, c.address_host, c.extra_roots));
}

constexpr int kOk = X509_V_OK;
constexpr int kNoIssuer = X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY;
constexpr int kSelfSigned = X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT;

INSTANTIATE_TEST_SUITE_P(
    Cases, CombinedVerifyResultTest,
    ::testing::Values(
        // A root the engine fetched, or one added to the store after OpenSSL's copy.
        CombineCase{"engine_trusts_a_root_openssl_lacks", kNoIssuer, ChainVerdict::kTrusted,
                    false, false, kOk},
        CombineCase{"both_trust", kOk, ChainVerdict::kTrusted, false, false, kOk},
        // Both refuse the authority: OpenSSL's more precise reason (and text) stays.
        CombineCase{"self_signed_keeps_its_reason", kSelfSigned, ChainVerdict::kUntrustedRoot,
                    false, false, kSelfSigned},
        CombineCase{"unknown_issuer_keeps_its_reason", kNoIssuer, ChainVerdict::kUntrustedRoot,
                    false, false, kNoIssuer},
        // OpenSSL's copy of the store still holds a root the system no longer trusts.
        CombineCase{"root_gone_from_the_store", kOk, ChainVerdict::kUntrustedRoot, false,
                    false, kNoIssuer},
        // A test's own authority, which only OpenSSL was given.
        CombineCase{"test_authority_stands", kOk, ChainVerdict::kUntrustedRoot, false, true,
                    kOk},
        CombineCase{"distrusted_though_openssl_passes", kOk, ChainVerdict::kDistrusted, false,
                    false, X509_V_ERR_CERT_REJECTED},
        CombineCase{"distrusted_beats_the_test_authority", kOk, ChainVerdict::kDistrusted,
                    false, true, X509_V_ERR_CERT_REJECTED},
        CombineCase{"revoked", kOk, ChainVerdict::kRevoked, false, false,
                    X509_V_ERR_CERT_REVOKED},
        CombineCase{"expired", X509_V_ERR_CERT_HAS_EXPIRED, ChainVerdict::kExpired, false,
                    false, X509_V_ERR_CERT_HAS_EXPIRED},
        // The engine's chain to a fetched root is fine, the name is not: OpenSSL's "no
        // issuer" would hide the real cause.
        CombineCase{"wrong_name_behind_a_fetched_root", kNoIssuer, ChainVerdict::kNameMismatch,
                    false, false, X509_V_ERR_HOSTNAME_MISMATCH},
        CombineCase{"wrong_address", kOk, ChainVerdict::kNameMismatch, true, false,
                    X509_V_ERR_IP_ADDRESS_MISMATCH},
        CombineCase{"other_refusal_openssl_passed", kOk, ChainVerdict::kRefused, false, false,
                    X509_V_ERR_CERT_UNTRUSTED},
        CombineCase{"other_refusal_openssl_refused", kSelfSigned, ChainVerdict::kRefused, false,
                    false, kSelfSigned}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace brimlow
