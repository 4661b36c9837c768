#include "notify/cert_expiry.h"

#include <algorithm>

namespace brimlow {
namespace {

constexpr std::int64_t kDaySeconds = 86400;
// Certificates remembered per address; more than this many taking turns is not expected.
constexpr std::size_t kRememberedPerAddress = 4;

}  // namespace

CertExpiryWatch::Warned& CertExpiryWatch::warned_for(std::uint64_t row_id,
                                                     const std::string& sha256_hex) {
  std::vector<Warned>& seen = warned_[row_id];
  const auto known = std::find_if(seen.begin(), seen.end(), [&](const Warned& warned) {
    return warned.sha256_hex == sha256_hex;
  });
  if (known != seen.end()) {
    std::rotate(seen.begin(), known, known + 1);
  } else {
    if (seen.size() == kRememberedPerAddress) seen.pop_back();
    seen.insert(seen.begin(), Warned{sha256_hex, {}, false});
  }
  return seen.front();
}

std::optional<CertWarning> CertExpiryWatch::check_done(std::uint64_t row_id, const Text& url,
                                                       const PeerCertificate& certificate,
                                                       std::int64_t now_utc,
                                                       const std::vector<int>& days) {
  const std::int64_t seconds_left = certificate.not_after_utc - now_utc;
  if (days.empty() || seconds_left <= 0) return std::nullopt;
  const CertWarning warning{url, certificate.host, certificate.not_after_utc,
                            static_cast<int>(seconds_left / kDaySeconds)};
  Warned& warned = warned_for(row_id, certificate.sha256_hex);

  const std::int64_t life = certificate.not_after_utc - certificate.not_before_utc;
  const std::int64_t largest = *std::max_element(days.begin(), days.end());
  if (life < 2 * largest * kDaySeconds) {
    // Short-lived (renewed every few days, say): the thresholds would warn at every renewal.
    if (warned.short_life || seconds_left * 3 > life) return std::nullopt;
    warned.short_life = true;
    return warning;
  }

  bool reached = false;
  for (const int threshold : days) {
    const bool done = std::find(warned.thresholds.begin(), warned.thresholds.end(),
                                threshold) != warned.thresholds.end();
    if (!done && warning.days_left <= threshold) {
      warned.thresholds.push_back(threshold);
      reached = true;
    }
  }
  if (!reached) return std::nullopt;
  return warning;
}

}  // namespace brimlow
