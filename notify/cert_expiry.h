#pragma once
// Certificate expiry warnings: each threshold (days before the end) is warned once per
// address and certificate; a renewed certificate starts again. A certificate whose whole
// life is shorter than twice the first threshold is warned once, when a third of its life
// is left. Dates are UTC. Pure logic.

#include <cstdint>
#include <optional>
#include <string>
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
};

}  // namespace brimlow
