// Certificate expiry warnings over the certificates real checks read: certificates from an
// authority made here, presented by local HTTPS sites, then the days passing pass by pass.

#include "notify/cert_expiry.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "http/web_request.h"
#include "tests/http/test_authority.h"
#include "tests/http/tls_site.h"

namespace brimlow {
namespace {

using testing_support::check_with_details;
using testing_support::IssuedCertificate;
using testing_support::TestAuthority;
using testing_support::TlsSite;
using testing_support::utc_now;

constexpr std::int64_t kHour = 3600;
constexpr std::int64_t kDay = 24 * kHour;
const std::vector<int> kDefaultDays{21, 7, 1};

class CertExpiryTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(TestAuthority::for_this_process().ready()); }

  // A certificate for 127.0.0.1 that started `age` seconds ago and ends in `left` seconds.
  static IssuedCertificate issue(std::int64_t age, std::int64_t left) {
    const std::int64_t now = utc_now();
    return TestAuthority::for_this_process().issue("IP:127.0.0.1", now - age, now + left);
  }

  // The certificates a check of `url` read, every hop's.
  static std::vector<PeerCertificate> certificates_of(const std::string& url) {
    Text status;
    const CheckDetails details =
        check_with_details(url, TestAuthority::for_this_process(), &status);
    EXPECT_EQ(status, "200 OK");
    return details.certificates;
  }

  // The one certificate a check of `site` read.
  static PeerCertificate checked(const TlsSite& site) {
    const std::vector<PeerCertificate> certificates = certificates_of(site.url());
    EXPECT_EQ(certificates.size(), 1u);
    return certificates.empty() ? PeerCertificate{} : certificates[0];
  }
};

// One pass at `now` over rows numbered from 1, each with what its check read.
using Rows = std::vector<std::pair<Text, std::vector<PeerCertificate>>>;

std::vector<CertWarning> pass(CertExpiryWatch& watch, const Rows& rows, std::int64_t now,
                              const std::vector<int>& days = kDefaultDays) {
  std::uint64_t row = 0;
  for (const auto& [url, certificates] : rows) watch.check_done(++row, url, certificates);
  return watch.pass_done(now, days);
}

struct ExpiryCase {
  const char* name;
  std::int64_t age;   // how long ago the certificate started
  std::int64_t left;  // how long it has left at the first check
  std::vector<int> days;
  std::vector<int> warned_days_left;  // the warnings' days left, in order
};

// Passes every hour from a minute after the certificate was made (when it has `left` but
// a minute) until a day past its end; each warning once.
TEST_F(CertExpiryTest, EachThresholdIsWarnedOnceAsTheDaysPass) {
  const ExpiryCase cases[] = {
      {"ends in 30 days, 90-day life", 60 * kDay, 30 * kDay, kDefaultDays, {21, 7, 1}},
      // 21 is passed already: one warning now, for the smallest reached, not two.
      {"ends in 10 days", 80 * kDay, 10 * kDay, kDefaultDays, {9, 7, 1}},
      {"ends in 2 days: every threshold at once", 88 * kDay, 2 * kDay, kDefaultDays, {1}},
      {"ends in 12 hours", 90 * kDay, 12 * kHour, kDefaultDays, {0}},
      {"other thresholds", 60 * kDay, 30 * kDay, {30, 14, 3}, {29, 14, 3}},
      {"one threshold", 80 * kDay, 10 * kDay, {7}, {7}},
      {"warnings off", 80 * kDay, 2 * kDay, {}, {}},
      // Lives shorter than twice the largest threshold: once, with a third of the life left.
      {"24-hour certificate", 0, kDay, kDefaultDays, {0}},
      {"30-day life under a 21-day threshold", 0, 30 * kDay, kDefaultDays, {9}},
      {"10-day life, a third already gone", 4 * kDay, 6 * kDay, {7, 1}, {3}},
  };
  for (const ExpiryCase& c : cases) {
    SCOPED_TRACE(c.name);
    const IssuedCertificate issued = issue(c.age, c.left);
    TlsSite site(issued);
    ASSERT_TRUE(site.ready());
    const PeerCertificate certificate = checked(site);
    ASSERT_EQ(certificate.sha256_hex, issued.sha256_hex);

    CertExpiryWatch watch;
    std::vector<int> warned;
    const std::int64_t first = issued.not_after_utc - c.left + 60;
    for (std::int64_t now = first; now < issued.not_after_utc + kDay; now += kHour) {
      const std::vector<CertWarning> warnings =
          pass(watch, {{"https://127.0.0.1/", {certificate}}}, now, c.days);
      if (warnings.empty()) continue;
      ASSERT_EQ(warnings.size(), 1u);
      const CertWarning& warning = warnings[0];
      warned.push_back(warning.days_left);
      EXPECT_EQ(warning.urls, std::vector<Text>{"https://127.0.0.1/"});
      EXPECT_EQ(warning.hosts, std::vector<std::string>{"127.0.0.1"});
      EXPECT_EQ(warning.not_after_utc, issued.not_after_utc);
      EXPECT_EQ(warning.days_left, (issued.not_after_utc - now) / kDay);
      if (issued.not_after_utc - issued.not_before_utc < 2 * 21 * kDay && c.days == kDefaultDays) {
        // The short life's one warning comes in the pass that first sees a third left.
        const std::int64_t third = (issued.not_after_utc - issued.not_before_utc) / 3;
        EXPECT_LE(issued.not_after_utc - now, third);
        EXPECT_GT(issued.not_after_utc - now + kHour, third);
      }
    }
    EXPECT_EQ(warned, c.warned_days_left);
  }
}

// Many addresses on one host share its certificate: one warning per threshold, naming every
// address that presented it in the pass, in row order; another certificate has its own.
TEST_F(CertExpiryTest, RowsSharingACertificateAreWarnedOnceTogether) {
  const IssuedCertificate shared = issue(80 * kDay, 10 * kDay);
  const IssuedCertificate other = issue(80 * kDay, 10 * kDay);
  TlsSite shop(shared);
  TlsSite blog(other);
  ASSERT_TRUE(shop.ready() && blog.ready());
  const std::string cart = shop.url() + "cart";
  const Rows rows = {
      {shop.url(), certificates_of(shop.url())},
      {blog.url(), certificates_of(blog.url())},
      {cart, certificates_of(cart)},
  };
  CertExpiryWatch watch;
  const std::int64_t now = shared.not_after_utc - 10 * kDay + 60;
  const std::vector<CertWarning> warnings = pass(watch, rows, now);
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_EQ(warnings[0].urls, (std::vector<Text>{shop.url(), cart}));
  EXPECT_EQ(warnings[0].not_after_utc, shared.not_after_utc);
  EXPECT_EQ(warnings[0].days_left, 9);
  EXPECT_EQ(warnings[1].urls, std::vector<Text>{blog.url()});
  EXPECT_EQ(warnings[1].not_after_utc, other.not_after_utc);
  for (int i = 1; i < 5; ++i) EXPECT_TRUE(pass(watch, rows, now + i * kHour).empty());
  // The next threshold, once for all of them again.
  const std::vector<CertWarning> seven = pass(watch, rows, shared.not_after_utc - 7 * kDay);
  ASSERT_EQ(seven.size(), 2u);
  EXPECT_EQ(seven[0].urls.size(), 2u);
}

// A renewal (another fingerprint) starts the thresholds again; servers that take turns with
// two certificates behind one address are not warned again at each turn.
TEST_F(CertExpiryTest, RenewalStartsAgainAndTakingTurnsDoesNotRepeat) {
  const IssuedCertificate old_one = issue(80 * kDay, 10 * kDay);
  TlsSite site(old_one);
  ASSERT_TRUE(site.ready());
  const PeerCertificate first = checked(site);
  const IssuedCertificate renewed = issue(kHour, 8 * kDay + 90 * kDay);
  site.present(renewed);
  const PeerCertificate second = checked(site);
  ASSERT_NE(first.sha256_hex, second.sha256_hex);

  CertExpiryWatch watch;
  const std::int64_t now = old_one.not_after_utc - 10 * kDay + 60;
  auto days_left = [&](std::uint64_t row, const PeerCertificate& certificate,
                       std::int64_t at) -> int {
    watch.check_done(row, "https://127.0.0.1/", {certificate});
    const std::vector<CertWarning> warnings = watch.pass_done(at, kDefaultDays);
    EXPECT_LE(warnings.size(), 1u);
    return warnings.empty() ? -1 : warnings[0].days_left;
  };
  EXPECT_EQ(days_left(1, first, now), 9);
  EXPECT_EQ(days_left(1, first, now + kHour), -1);
  EXPECT_EQ(days_left(2, first, now + kHour), -1) << "another address with it is not warned anew";
  // The renewal ends in 98 days: quiet until it too reaches 21 days.
  EXPECT_EQ(days_left(1, second, now + 2 * kHour), -1);
  for (int turn = 0; turn < 5; ++turn) {
    EXPECT_EQ(days_left(1, first, now + (3 + turn) * kHour), -1);
    EXPECT_EQ(days_left(1, second, now + (3 + turn) * kHour), -1);
  }
  const std::int64_t old_end = old_one.not_after_utc;
  EXPECT_EQ(days_left(1, first, old_end - 7 * kDay - kHour), 7)
      << "the old one keeps its own thresholds";
  const std::int64_t new_end = renewed.not_after_utc;
  EXPECT_EQ(days_left(1, second, new_end - 21 * kDay - kHour), 21);
  EXPECT_EQ(days_left(1, second, new_end - 21 * kDay), -1);
}

// https://127.0.0.1 answers with a redirect to https://localhost: the apex's own certificate,
// about to end, is warned of with the apex's host, the target's (far from its end) is not.
TEST_F(CertExpiryTest, AnApexThatRedirectsIsWarnedOf) {
  const std::int64_t now = utc_now();
  const IssuedCertificate target_certificate =
      TestAuthority::for_this_process().issue("DNS:localhost", now - kDay, now + 80 * kDay);
  const IssuedCertificate apex_certificate = issue(80 * kDay, 6 * kDay + kHour);
  TlsSite target(target_certificate);
  TlsSite apex(apex_certificate, target.url("localhost"));
  ASSERT_TRUE(target.ready() && apex.ready());
  const std::vector<PeerCertificate> hops = certificates_of(apex.url());
  ASSERT_EQ(hops.size(), 2u);

  CertExpiryWatch watch;
  const std::vector<CertWarning> warnings = pass(watch, {{apex.url(), hops}}, now);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].urls, std::vector<Text>{apex.url()});
  EXPECT_EQ(warnings[0].hosts, std::vector<std::string>{"127.0.0.1"});
  EXPECT_EQ(warnings[0].not_after_utc, apex_certificate.not_after_utc);
  EXPECT_EQ(warnings[0].days_left, 6);
}

TEST_F(CertExpiryTest, ExpiredCertificateIsNotWarned) {
  const IssuedCertificate issued = issue(89 * kDay, kDay + kHour);
  TlsSite site(issued);
  ASSERT_TRUE(site.ready());
  const PeerCertificate certificate = checked(site);
  CertExpiryWatch watch;
  EXPECT_TRUE(pass(watch, {{"u", {certificate}}}, issued.not_after_utc).empty());
  EXPECT_TRUE(pass(watch, {{"u", {certificate}}}, issued.not_after_utc + kDay).empty());
  // Not counted as warned either: a clock put back finds the threshold still to warn.
  EXPECT_EQ(pass(watch, {{"u", {certificate}}}, issued.not_after_utc - kHour).size(), 1u);
}

}  // namespace
}  // namespace brimlow
