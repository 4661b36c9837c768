// What a check learns beside its status: the certificates the sites presented (each read
// from its hop's own handshake, every hop of a redirect) and whether any peer was reached.
// The sites run in this process with certificates from an authority made here, so the
// test runs the same under Wine.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "http/web_request.h"
#include "tests/http/local_http_server.h"
#include "tests/http/test_authority.h"
#include "tests/http/tls_site.h"

namespace brimlow {
namespace {

using testing_support::check_with_details;
using testing_support::closed_port;
using testing_support::http_response;
using testing_support::IssuedCertificate;
using testing_support::LocalHttpServer;
using testing_support::ServerConnection;
using testing_support::TestAuthority;
using testing_support::TlsSite;
using testing_support::utc_now;

constexpr std::int64_t kDay = 86400;
constexpr const char* kLoopbackNames = "DNS:localhost,IP:127.0.0.1";

// Seconds since 1970 of a UTC calendar time, worked out apart from the code under test.
std::int64_t utc_seconds(int y, unsigned m, unsigned d, int hour, int minute, int second) {
  using namespace std::chrono;
  return sys_days{year{y} / month{m} / day{d}}.time_since_epoch().count() * kDay + hour * 3600 +
         minute * 60 + second;
}

class WebRequestDetailsTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(authority().ready()); }

  static const TestAuthority& authority() { return TestAuthority::for_this_process(); }

  static IssuedCertificate issue(const std::string& names, std::int64_t not_before,
                                 std::int64_t not_after) {
    return authority().issue(names, not_before, not_after);
  }

  static CheckDetails check(const std::string& url, Text* status = nullptr,
                            int timeout_seconds = 5) {
    return check_with_details(url, authority(), status, timeout_seconds);
  }

  static void expect_certificate(const PeerCertificate& certificate,
                                 const IssuedCertificate& expected, const std::string& host) {
    EXPECT_EQ(certificate.host, host);
    EXPECT_EQ(certificate.not_before_utc, expected.not_before_utc);
    EXPECT_EQ(certificate.not_after_utc, expected.not_after_utc);
    EXPECT_EQ(certificate.sha256_hex, expected.sha256_hex);
    EXPECT_EQ(certificate.sha256_hex.size(), 64u);
  }

  // A check of one hop: exactly one certificate.
  static void expect_certificate(const CheckDetails& details, const IssuedCertificate& expected,
                                 const std::string& host) {
    ASSERT_EQ(details.certificates.size(), 1u);
    expect_certificate(details.certificates[0], expected, host);
  }
};

// Dates past 2049 are written in another form (GeneralizedTime) than earlier ones.
TEST_F(WebRequestDetailsTest, CertificateDatesAreReadAsUtcSeconds) {
  const std::int64_t now = utc_now();
  const struct {
    const char* name;
    std::int64_t not_before, not_after;
  } cases[] = {
      {"ends in ten days", now - 80 * kDay, now + 10 * kDay},
      {"ends in twelve hours", now - 3 * kDay, now + 12 * 3600},
      {"ends after 2049", utc_seconds(2024, 2, 29, 23, 59, 58),
       utc_seconds(2061, 3, 1, 12, 34, 56)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const IssuedCertificate certificate = issue(kLoopbackNames, c.not_before, c.not_after);
    TlsSite site(certificate);
    ASSERT_TRUE(site.ready());
    Text status;
    const CheckDetails details = check(site.url(), &status);
    EXPECT_EQ(status, "200 OK");
    EXPECT_FALSE(details.peer_unreached);
    expect_certificate(details, certificate, "127.0.0.1");
  }
}

// No connection or TLS session outlives a check: every check shakes hands in full and so
// sees the certificate the site presents now, a renewal included.
TEST_F(WebRequestDetailsTest, EachCheckHasAFreshHandshakeAndSeesARenewal) {
  const std::int64_t now = utc_now();
  const IssuedCertificate old_one = issue(kLoopbackNames, now - 85 * kDay, now + 5 * kDay);
  const IssuedCertificate renewed = issue(kLoopbackNames, now - 60, now + 90 * kDay);
  TlsSite site(old_one);
  ASSERT_TRUE(site.ready());
  for (int i = 0; i < 3; ++i) expect_certificate(check(site.url()), old_one, "127.0.0.1");
  site.present(renewed);
  expect_certificate(check(site.url()), renewed, "127.0.0.1");
  EXPECT_EQ(site.handshakes(), 4);
  EXPECT_EQ(site.resumed_sessions(), 0);
}

// The apex that redirects has a certificate of its own, which may end before the target's:
// both hops' certificates, in order, each with its host.
TEST_F(WebRequestDetailsTest, RedirectToAnotherHostGivesEveryHopsCertificate) {
  const std::int64_t now = utc_now();
  const IssuedCertificate target_certificate = issue("DNS:localhost", now - kDay, now + 20 * kDay);
  const IssuedCertificate first_certificate = issue("IP:127.0.0.1", now - kDay, now + 60 * kDay);
  TlsSite target(target_certificate);
  TlsSite first(first_certificate, target.url("localhost"));
  ASSERT_TRUE(target.ready() && first.ready());
  Text status;
  const CheckDetails details = check(first.url("127.0.0.1"), &status);
  EXPECT_EQ(status, "200 OK");
  EXPECT_EQ(first.requests(), 1);
  EXPECT_EQ(target.requests(), 1);
  ASSERT_EQ(details.certificates.size(), 2u);
  expect_certificate(details.certificates[0], first_certificate, "127.0.0.1");
  expect_certificate(details.certificates[1], target_certificate, "localhost");
}

TEST_F(WebRequestDetailsTest, PlainHttpHasNoCertificate) {
  LocalHttpServer plain([](ServerConnection& connection) {
    if (connection.read_request()) connection.send(http_response("HTTP/1.1 200 OK", "ok"));
  });
  Text status;
  const CheckDetails details = check(plain.url(), &status);
  EXPECT_EQ(status, "200 OK");
  EXPECT_TRUE(details.certificates.empty());
  EXPECT_FALSE(details.peer_unreached);
}

// Only a request that found nobody to talk to is unreached: the computer's own network is
// then the likely fault. Any peer that took the connection, however it failed, was reached.
TEST_F(WebRequestDetailsTest, PeerUnreachedOnlyWhenNoPeerTookTheConnection) {
  const std::int64_t now = utc_now();
  TlsSite named_elsewhere(issue("DNS:other.example", now - kDay, now + 30 * kDay));
  TestAuthority stranger;  // an authority the checks do not trust
  TlsSite untrusted(stranger.issue(kLoopbackNames, now - kDay, now + 30 * kDay));
  const std::string refused_url = "https://127.0.0.1:" + std::to_string(closed_port()) + "/";
  TlsSite redirect_to_refused(issue(kLoopbackNames, now - kDay, now + 30 * kDay), refused_url);
  LocalHttpServer silent([](ServerConnection& connection) { connection.hold(); });
  LocalHttpServer refusing([](ServerConnection& connection) {
    if (connection.read_request()) {
      connection.send(http_response("HTTP/1.1 503 Service Unavailable", "busy"));
    }
  });
  ASSERT_TRUE(named_elsewhere.ready() && untrusted.ready() && redirect_to_refused.ready());
  const std::string silent_url = "https://127.0.0.1:" + std::to_string(silent.port()) + "/";
  const struct {
    const char* name;
    std::string url;
    bool unreached;
    std::size_t certificates = 0;  // hops whose TLS connection was set up
    int timeout_seconds = 5;
  } cases[] = {
      {"refused port", refused_url, true},
      {"unknown name", "https://brimlow-test.invalid/", true},
      {"plain http to a refused port",
       "http://127.0.0.1:" + std::to_string(closed_port()) + "/", true},
      {"certificate for another name", named_elsewhere.url(), false},
      {"unknown authority", untrusted.url(), false},
      {"silent server", silent_url, false, 0, 1},
      {"request refused with 503", refusing.url(), false},
      // The first hop was set up: its certificate stays although the second hop failed.
      {"redirect to a refused port", redirect_to_refused.url(), false, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Text status;
    const CheckDetails details = check(c.url, &status, c.timeout_seconds);
    EXPECT_EQ(details.peer_unreached, c.unreached) << status;
    EXPECT_EQ(details.certificates.size(), c.certificates) << status;
  }
}

TEST_F(WebRequestDetailsTest, ProxyThatCannotBeReachedIsUnreached) {
  const std::int64_t now = utc_now();
  TlsSite site(issue(kLoopbackNames, now - kDay, now + 30 * kDay));
  ASSERT_TRUE(site.ready());
  CheckDetails details;
  Text status;
  WebRequestArgs args;
  args.url = site.url();
  args.timeout_seconds = 2;
  args.test_ca_file = authority().ca_file();
  args.proxy = "127.0.0.1:" + std::to_string(closed_port());
  args.status_out = &status;
  args.details_out = &details;
  web_request(args);
  EXPECT_TRUE(details.peer_unreached) << status;
  EXPECT_EQ(site.handshakes(), 0);
}

}  // namespace
}  // namespace brimlow
