/*
 * Keeps the rows in a vector ascending by identity, so every lookup is a binary search through
 * lower_bound. Rows, settings, the switch and the counters share one mutex, and each public method
 * holds it for its whole body. The counting methods update the counters and return a copy under
 * that same lock, so the caller sees the values its own verdict produced.
 */
#include "monitor/monitor_model.h"

#include <algorithm>
#include <limits>

namespace brimlow {

void MonitorModel::add_row(std::uint64_t id, const Text& url) {
  const std::lock_guard lock(mutex_);
  rows_.push_back({id, url});
}

void MonitorModel::remove_rows(const std::vector<std::uint64_t>& ids) {
  // Sorted once, so taking every row of a long list out stays one pass over it.
  std::vector<std::uint64_t> going = ids;
  // Sorting the copy before taking the lock keeps the lock short, and duplicate ids do no harm to
  // the search. For ids {7, 3} and rows 1, 3, 5, 7, rows 1 and 5 stay.
  std::sort(going.begin(), going.end());
  const std::lock_guard lock(mutex_);
  std::erase_if(rows_, [&going](const WatchedRow& row) {
    return std::binary_search(going.begin(), going.end(), row.id);
  });
}

std::size_t MonitorModel::row_count() const {
  const std::lock_guard lock(mutex_);
  return rows_.size();
}

// Needs rows_ ascending by id, which appending ever larger identities keeps true.
std::size_t MonitorModel::lower_bound(std::uint64_t id) const {
  return static_cast<std::size_t>(
      std::lower_bound(rows_.begin(), rows_.end(), id,
                       [](const WatchedRow& row, std::uint64_t wanted) { return row.id < wanted; }) -
      rows_.begin());
}

std::optional<WatchedRow> MonitorModel::row_from(std::uint64_t id) const {
  const std::lock_guard lock(mutex_);
  const std::size_t at = lower_bound(id);
  if (at == rows_.size()) return std::nullopt;
  return rows_[at];
}

std::optional<Text> MonitorModel::url_of(std::uint64_t id) const {
  const std::lock_guard lock(mutex_);
  const std::size_t at = lower_bound(id);
  // A removed id lands on the next larger row: with rows 2 and 4 and id 3, at is 1, which holds
  // row 4, whose id differs, so the result is none.
  if (at == rows_.size() || rows_[at].id != id) return std::nullopt;
  return rows_[at].url;
}

std::optional<std::size_t> MonitorModel::position_of(std::uint64_t id) const {
  const std::lock_guard lock(mutex_);
  const std::size_t at = lower_bound(id);
  if (at == rows_.size() || rows_[at].id != id) return std::nullopt;
  return at;
}

std::uint64_t MonitorModel::last_row_id() const {
  const std::lock_guard lock(mutex_);
  return rows_.empty() ? 0 : rows_.back().id;
}

void MonitorModel::set_settings(const CheckSettings& settings) {
  const std::lock_guard lock(mutex_);
  settings_ = settings;
}

CheckSettings MonitorModel::settings() const {
  const std::lock_guard lock(mutex_);
  return settings_;
}

void MonitorModel::switch_on() {
  const std::lock_guard lock(mutex_);
  monitoring_on_ = true;
  // Only the pass count restarts; the failure count and the current row carry on from before.
  counters_.pass_count = 0;
}

void MonitorModel::switch_off() {
  const std::lock_guard lock(mutex_);
  monitoring_on_ = false;
}

bool MonitorModel::monitoring_on() const {
  const std::lock_guard lock(mutex_);
  return monitoring_on_;
}

MonitorCounters MonitorModel::counters() const {
  const std::lock_guard lock(mutex_);
  return counters_;
}

void MonitorModel::set_counters(const MonitorCounters& counters) {
  const std::lock_guard lock(mutex_);
  counters_ = counters;
}

MonitorCounters MonitorModel::count_check(std::optional<int> position, bool passed) {
  const std::lock_guard lock(mutex_);
  if (position) counters_.current_row = *position;
  if (passed) {
    counters_.failure_count = 0;
  } else if (counters_.failure_count < std::numeric_limits<int>::max()) {
    // Stops at the top instead of wrapping (a wrap would count down to a second alert).
    ++counters_.failure_count;
  }
  return counters_;
}

MonitorCounters MonitorModel::count_pass() {
  const std::lock_guard lock(mutex_);
  if (counters_.pass_count < std::numeric_limits<std::int64_t>::max()) ++counters_.pass_count;
  return counters_;
}

}  // namespace brimlow
