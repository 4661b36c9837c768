#pragma once
// Certificate expiry warnings: each threshold (days before the end) is warned once per
// address and certificate; a renewed certificate starts again. A threshold of N days is
// reached when at most N whole days are left; when a check finds several reached at once
// (the first check sees 6 days left), one warning goes, for the smallest, and the larger
// ones count as warned. A certificate whose whole life is shorter than twice the first
// (largest) threshold is warned once, when a third of its life is left. An expired one is
// never warned here: its check fails. Dates are UTC. Pure logic.

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/text.h"
#include "http/web_request.h"

namespace brimlow {

struct CertWarning {
  Text url;               // GBK, as the window shows it
  std::string host;       // the host the certificate was presented for
  std::int64_t not_after_utc = 0;
  int days_left = 0;      // whole days left, rounded down
};

class CertExpiryWatch {
 public:
  // `days`: the thresholds, descending; empty: no warnings.
  std::optional<CertWarning> check_done(std::uint64_t row_id, const Text& url,
                                        const PeerCertificate& certificate,
                                        std::int64_t now_utc, const std::vector<int>& days);

 private:
  // What was warned for one certificate of an address.
  struct Warned {
    std::string sha256_hex;
    std::vector<int> thresholds;  // reached and warned (or passed over by a smaller one)
    bool short_life = false;      // the one warning of a short-lived certificate
  };
  Warned& warned_for(std::uint64_t row_id, const std::string& sha256_hex);

  // Per address the certificates seen last, newest first: a site whose servers present
  // different certificates by turns is not warned again at each turn.
  std::unordered_map<std::uint64_t, std::vector<Warned>> warned_;
};

}  // namespace brimlow
