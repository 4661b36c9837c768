#pragma once
// The expiry warnings with their memory kept across restarts: the state file is read when a
// pass first saw a certificate, and written (privately, whole) after a pass that added,
// warned or forgot one, and at least hourly while certificates are seen, so that their
// last sighting stays current for the 30 days' forgetting. A missing or broken file starts
// the memory empty and says so in the log, once; a save that fails is logged once per cause.

#include <cstdint>
#include <string>
#include <vector>

#include "notify/alert_log.h"
#include "notify/cert_expiry.h"

namespace brimlow {

class CertExpiryMemory {
 public:
  // `state_path` empty: the memory lives in this process only.
  CertExpiryMemory(std::string state_path, AlertLog log);

  void check_done(std::uint64_t row_id, const Text& url,
                  const std::vector<PeerCertificate>& certificates) {
    watch_.check_done(row_id, url, certificates);
  }
  std::vector<CertWarning> pass_done(std::int64_t now_utc, const std::vector<int>& days);
  void pass_abandoned() { watch_.pass_abandoned(); }

 private:
  void load_once();
  void save(std::int64_t now_utc);

  std::string path_;
  AlertLog log_;
  bool loaded_ = false;
  CertExpiryWatch watch_;
  std::int64_t saved_at_utc_ = 0;
  std::string save_failure_logged_;
};

}  // namespace brimlow
