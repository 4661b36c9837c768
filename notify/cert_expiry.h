#pragma once
// Certificate expiry warnings, per certificate (its SHA-256): whichever and however many
// addresses present it, and on whichever hop of their checks, each threshold (days before
// the end) is warned once, naming every address of the pass that presented it; a renewed
// certificate starts again. The warnings are decided when a pass ends, so that every
// address using a certificate is known.
//
// A threshold of N days is reached when at most N whole days are left; when a pass finds
// several reached at once (the first pass sees 6 days left), one warning goes, for the
// smallest, and the larger ones count as warned. A certificate whose whole life is shorter
// than twice the first (largest) threshold is warned once, when a third of its life is left.
// An expired one is never warned here: its check fails. Dates are UTC. Pure logic: the
// memory comes from and goes to the caller as records (cert_state_file.h).

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/text.h"
#include "http/web_request.h"
#include "notify/cert_state_file.h"

namespace brimlow {

struct CertWarning {
  std::vector<Text> urls;          // GBK, as the window shows them, in the order of the rows
  std::vector<std::string> hosts;  // the hosts it was presented for, in the order first seen
  std::int64_t not_after_utc = 0;
  int days_left = 0;               // whole days left, rounded down
};

// Memory of a certificate not seen for this long, or ended this long ago, is forgotten.
inline constexpr std::int64_t kCertForgetSeconds = 30 * 86400;

class CertExpiryWatch {
 public:
  // `remembered`: what earlier runs warned (the state file's records).
  explicit CertExpiryWatch(const std::vector<CertRecord>& remembered = {}) {
    remember(remembered);
  }
  // Adds what earlier runs warned; what this run knows already stays.
  void remember(const std::vector<CertRecord>& remembered);

  // A counted check of the row `row_id` and the certificates of its hops.
  void check_done(std::uint64_t row_id, const Text& url,
                  const std::vector<PeerCertificate>& certificates);
  // The pass ended at `now_utc`: the warnings due, one per certificate. `days`: the
  // thresholds, descending; empty: no warnings. Memory past kCertForgetSeconds goes.
  std::vector<CertWarning> pass_done(std::int64_t now_utc, const std::vector<int>& days);
  // Monitoring was switched off inside the pass: what it saw is dropped.
  void pass_abandoned();

  bool saw_certificates() const { return !seen_.empty(); }
  // The memory, sorted by fingerprint, for the state file.
  std::vector<CertRecord> records() const;
  // Whether a certificate was added, warned or forgotten since the last call; a later
  // sighting alone does not count.
  bool take_changed();

 private:
  // One certificate as the pass saw it.
  struct Seen {
    PeerCertificate certificate;
    std::vector<std::uint64_t> rows;
    std::vector<Text> urls;
    std::vector<std::string> hosts;
  };

  // The days left to warn of now, or -1 when nothing is due; marks what it warns.
  static int due(CertRecord& record, const PeerCertificate& certificate, std::int64_t now_utc,
                 const std::vector<int>& days);
  void forget_old(std::int64_t now_utc);

  std::unordered_map<std::string, CertRecord> remembered_;  // by fingerprint
  std::vector<Seen> seen_;  // this pass's, in the order first seen
  bool changed_ = false;
};

}  // namespace brimlow
