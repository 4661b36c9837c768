/*
 * Collects the server certificates seen during a pass and decides at its end which ones warrant an
 * expiry warning. check_done groups each certificate by SHA-256 fingerprint with the rows, URLs
 * and hosts presenting it; pass_done merges these into the remembered records, lets due pick the
 * warning, then clears the pass and forgets stale records. remember seeds records without
 * overwriting held ones, records returns them for saving, and take_changed reports a change once.
 */
#include "notify/cert_expiry.h"

#include <algorithm>
#include <functional>
#include <utility>

namespace brimlow {
namespace {

constexpr std::int64_t kDaySeconds = 86400;

template <typename T>
void add_once(std::vector<T>& list, const T& value) {
  if (std::find(list.begin(), list.end(), value) == list.end()) list.push_back(value);
}

}  // namespace

void CertExpiryWatch::remember(const std::vector<CertRecord>& remembered) {
  for (const CertRecord& record : remembered) remembered_.try_emplace(record.sha256_hex, record);
}

void CertExpiryWatch::check_done(std::uint64_t row_id, const Text& url,
                                 const std::vector<PeerCertificate>& certificates) {
  for (const PeerCertificate& certificate : certificates) {
    // Without a fingerprint it could not be told from a renewal, nor remembered.
    if (certificate.sha256_hex.size() != 64) continue;
    auto seen = std::find_if(seen_.begin(), seen_.end(), [&](const Seen& s) {
      return s.certificate.sha256_hex == certificate.sha256_hex;
    });
    // seen_ is searched linearly, so warnings come out in the order certificates were first met
    // this pass.
    if (seen == seen_.end()) seen = seen_.insert(seen_.end(), Seen{certificate, {}, {}, {}});
    // A row whose hops present the same certificate twice is named once.
    if (std::find(seen->rows.begin(), seen->rows.end(), row_id) == seen->rows.end()) {
      seen->rows.push_back(row_id);
      seen->urls.push_back(url);
    }
    add_once(seen->hosts, certificate.host);
  }
}

int CertExpiryWatch::due(CertRecord& record, const PeerCertificate& certificate,
                         std::int64_t now_utc, const std::vector<int>& days) {
  // Gives whole days left when a warning is due, else -1; 10.5 days left gives 10, as the division
  // truncates.
  const std::int64_t seconds_left = certificate.not_after_utc - now_utc;
  // An ended one is not marked either: a clock put back still finds its thresholds due.
  if (days.empty() || seconds_left <= 0) return -1;
  const int days_left = static_cast<int>(seconds_left / kDaySeconds);

  const std::int64_t life = certificate.not_after_utc - certificate.not_before_utc;
  const std::int64_t largest = *std::max_element(days.begin(), days.end());
  // A certificate living less than twice the largest threshold gets one warning once a third of
  // its life remains: with days {30, 7}, a 45-day certificate (45 < 60) warns at 15 days left.
  if (life < 2 * largest * kDaySeconds) {
    // Short-lived (renewed every few days, say): the thresholds would warn at every renewal.
    if (record.third_warned || seconds_left * 3 > life) return -1;
    record.third_warned = true;
    return days_left;
  }
  bool reached = false;
  // Every threshold reached but not yet in warned is marked at once, so one first seen with 5 days
  // left under {30, 7} marks both and yields one warning.
  for (const int threshold : days) {
    const bool done =
        std::find(record.warned.begin(), record.warned.end(), threshold) != record.warned.end();
    if (!done && days_left <= threshold) {
      record.warned.push_back(threshold);
      reached = true;
    }
  }
  std::sort(record.warned.begin(), record.warned.end(), std::greater<>());
  return reached ? days_left : -1;
}

std::vector<CertWarning> CertExpiryWatch::pass_done(std::int64_t now_utc,
                                                    const std::vector<int>& days) {
  std::vector<CertWarning> warnings;
  for (const Seen& seen : seen_) {
    const PeerCertificate& certificate = seen.certificate;
    // A new fingerprint gets a fresh record, whose not_after is set only here, and marks the state
    // changed.
    auto [known, added] = remembered_.try_emplace(certificate.sha256_hex);
    CertRecord& record = known->second;
    if (added) {
      record.sha256_hex = certificate.sha256_hex;
      record.not_after_utc = certificate.not_after_utc;
      changed_ = true;
    }
    record.last_seen_utc = now_utc;
    const int days_left = due(record, certificate, now_utc, days);
    if (days_left < 0) continue;
    changed_ = true;
    warnings.push_back({seen.urls, seen.hosts, certificate.not_after_utc, days_left});
  }
  seen_.clear();
  forget_old(now_utc);
  return warnings;
}

void CertExpiryWatch::pass_abandoned() { seen_.clear(); }

void CertExpiryWatch::forget_old(std::int64_t now_utc) {
  for (auto it = remembered_.begin(); it != remembered_.end();) {
    const CertRecord& record = it->second;
    // A record goes when it has been unseen for kCertForgetSeconds or its certificate ended more
    // than that long ago, whichever comes first.
    if (now_utc - record.last_seen_utc > kCertForgetSeconds ||
        now_utc - record.not_after_utc > kCertForgetSeconds) {
      it = remembered_.erase(it);
      changed_ = true;
    } else {
      ++it;
    }
  }
}

std::vector<CertRecord> CertExpiryWatch::records() const {
  std::vector<CertRecord> records;
  records.reserve(remembered_.size());
  for (const auto& [sha, record] : remembered_) records.push_back(record);
  // Sorted by fingerprint, so the result does not depend on the container's iteration order.
  std::sort(records.begin(), records.end(),
            [](const CertRecord& a, const CertRecord& b) { return a.sha256_hex < b.sha256_hex; });
  return records;
}

// Reports whether anything changed since the last call and resets the flag, so each change is
// reported once.
bool CertExpiryWatch::take_changed() { return std::exchange(changed_, false); }

}  // namespace brimlow
