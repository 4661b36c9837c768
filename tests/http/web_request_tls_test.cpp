// HTTPS against a local nginx whose certificate comes from a throwaway authority that only
// these tests trust (handed to the request through its test-only CA file).
#include <gtest/gtest.h>

#include <string>

#include "http/failure_texts.h"
#include "http/web_request.h"
#include "tests/http/local_http_server.h"
#include "tests/http/tls_peer.h"
#include "tests/http/web_request_test_support.h"

namespace brimlow {
namespace {

using testing_support::call_web_request;
using testing_support::closed_port;
using testing_support::kUnwritten;
using testing_support::Outcome;
using testing_support::TlsPeer;

class WebRequestTlsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { peer_ = new TlsPeer(); }
  static void TearDownTestSuite() {
    delete peer_;
    peer_ = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(peer_->running()) << peer_->error_log(); }

  WebRequestArgs args_for(const std::string& url) const {
    WebRequestArgs args;
    args.url = url;
    args.timeout_seconds = 5;
    args.test_ca_file = peer_->ca_file();
    return args;
  }

  static TlsPeer* peer_;
};

TlsPeer* WebRequestTlsTest::peer_ = nullptr;

TEST_F(WebRequestTlsTest, TrustedAuthorityGivesTheBody) {
  const Outcome outcome = call_web_request(args_for(peer_->https_url("/")));
  EXPECT_EQ(outcome.status, "200 OK");
  EXPECT_EQ(outcome.body, "secure");
}

TEST_F(WebRequestTlsTest, UnknownAuthorityIsASendFailure) {
  WebRequestArgs args = args_for(peer_->https_url("/"));
  args.test_ca_file.clear();
  const Outcome outcome = call_web_request(args);
  EXPECT_EQ(outcome.status, failure_text(RequestFailure::kSend));
  EXPECT_EQ(outcome.headers, kUnwritten);
}

TEST_F(WebRequestTlsTest, NameNotInTheCertificateIsASendFailure) {
  WebRequestArgs args = args_for(peer_->https_url("/"));
  args.url = "https://localhost:" + args.url.substr(args.url.rfind(':') + 1);
  EXPECT_EQ(call_web_request(args).status, failure_text(RequestFailure::kSend));
}

// This server staples no certificate status (OCSP), as most do not. A call with cookies
// still checks the chain and the name, and must not fail for want of a stapled status.
TEST_F(WebRequestTlsTest, CookiesDoNotNeedAStapledCertificateStatus) {
  Text cookies = "a=1";
  WebRequestArgs args = args_for(peer_->https_url("/cookie"));
  args.cookies_in = &cookies;
  const Outcome outcome = call_web_request(args);
  EXPECT_EQ(outcome.status, "200 OK");
  EXPECT_EQ(outcome.body, "cookie a=1");

  args.test_ca_file.clear();  // unknown authority: still refused
  EXPECT_EQ(call_web_request(args).status, failure_text(RequestFailure::kSend));
}

TEST_F(WebRequestTlsTest, RedirectDownToPlainHttpIsNotFollowed) {
  const Outcome outcome = call_web_request(args_for(peer_->https_url("/down")));
  EXPECT_EQ(outcome.status, "302 Moved Temporarily");
  EXPECT_EQ(outcome.location, peer_->plain_url("/plain"));
}

TEST_F(WebRequestTlsTest, RedirectWithinHttpsIsFollowed) {
  const Outcome outcome = call_web_request(args_for(peer_->https_url("/up")));
  EXPECT_EQ(outcome.status, "200 OK");
  EXPECT_EQ(outcome.body, "secure");
}

TEST_F(WebRequestTlsTest, PlainHttpUpToHttpsIsFollowed) {
  // The plain server is only the target of /down; ask the secure one from plain HTTP by
  // redirecting through the raw peer.
  testing_support::LocalHttpServer origin([&](testing_support::ServerConnection& connection) {
    if (connection.read_request()) {
      connection.send(testing_support::http_response(
          "HTTP/1.1 301 Moved Permanently", "", "Location: " + peer_->https_url("/") + "\r\n"));
    }
  });
  const Outcome outcome = call_web_request(args_for(origin.url()));
  EXPECT_EQ(outcome.status, "200 OK");
  EXPECT_EQ(outcome.body, "secure");
}

}  // namespace
}  // namespace brimlow
