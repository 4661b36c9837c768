// On Windows, HTTPS checks trust the system's root store: a site whose authority is not in
// the store is refused, and answers without any certificate file once the authority is in.
// A certificate for another name is refused even with its authority in the store. Files
// planted in OpenSSL's own folders (an openssl.cnf capping TLS at 1.0 among them, see
// tests/mail/win32_planted_openssl_files.py) change nothing. (The peer's authority is new on
// every run, so it starts out of the store.)

#include <gtest/gtest.h>

#include "http/failure_texts.h"
#include "http/web_request.h"
#include "tests/http/tls_peer.h"
#include "tests/http/web_request_test_support.h"
#include "tests/support/win32_trusted_root.h"

namespace brimlow {
namespace {

using testing_support::call_web_request;
using testing_support::Outcome;
using testing_support::ScopedTrustedRoot;
using testing_support::TlsPeer;

TEST(Win32SystemRootsTest, HttpsTrustsTheSystemStoreAndOnlyIt) {
  TlsPeer peer;
  ASSERT_TRUE(peer.running()) << peer.error_log();
  WebRequestArgs args;
  args.url = peer.https_url("/");
  args.timeout_seconds = 5;
  EXPECT_EQ(call_web_request(args).status, failure_text(RequestFailure::kSend));
  ScopedTrustedRoot trusted(peer.ca_file());
  ASSERT_TRUE(trusted.added());
  const Outcome outcome = call_web_request(args);
  EXPECT_EQ(outcome.status, "200 OK");
  EXPECT_EQ(outcome.body, "secure");
}

TEST(Win32SystemRootsTest, HttpsRefusesACertificateForAnotherName) {
  TlsPeer peer;
  ASSERT_TRUE(peer.running()) << peer.error_log();
  ScopedTrustedRoot trusted(peer.ca_file());
  ASSERT_TRUE(trusted.added());
  WebRequestArgs args;
  args.timeout_seconds = 5;
  args.url = peer.https_url("/");
  ASSERT_EQ(call_web_request(args).status, "200 OK");
  // The same server under a name its certificate (for 127.0.0.1 only) does not carry.
  const std::string prefix = "https://127.0.0.1:";
  args.url = "https://localhost:" + args.url.substr(prefix.size());
  EXPECT_EQ(call_web_request(args).status, failure_text(RequestFailure::kSend));
}

}  // namespace
}  // namespace brimlow
