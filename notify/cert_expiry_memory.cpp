#include "notify/cert_expiry_memory.h"

#include <utility>

namespace brimlow {
namespace {

// Last sightings are kept to the hour: enough for forgetting after 30 days, and a pass
// every few seconds does not rewrite the file each time.
constexpr std::int64_t kRefreshSeconds = 3600;

}  // namespace

CertExpiryMemory::CertExpiryMemory(std::string state_path, AlertLog log)
    : path_(std::move(state_path)), log_(std::move(log)) {}

void CertExpiryMemory::load_once() {
  if (loaded_) return;
  loaded_ = true;
  if (path_.empty()) return;
  CertStateLoad load = load_cert_state(path_);
  if (!load.problem.empty()) {
    log_.state_problem(load.problem + "; the expiry warnings start afresh");
  }
  watch_.remember(load.records);
}

std::vector<CertWarning> CertExpiryMemory::pass_done(std::int64_t now_utc,
                                                     const std::vector<int>& days) {
  // A list without HTTPS never reads nor writes the file.
  if (!loaded_ && !watch_.saw_certificates()) return {};
  load_once();
  std::vector<CertWarning> warnings = watch_.pass_done(now_utc, days);
  if (watch_.take_changed() || now_utc - saved_at_utc_ >= kRefreshSeconds) save(now_utc);
  return warnings;
}

void CertExpiryMemory::save(std::int64_t now_utc) {
  saved_at_utc_ = now_utc;
  if (path_.empty()) return;
  const std::string failure = save_cert_state(path_, watch_.records());
  if (failure != save_failure_logged_ && !failure.empty()) {
    log_.state_problem("certificate state file " + path_ + " not saved: " + failure);
  }
  save_failure_logged_ = failure;
}

}  // namespace brimlow
