#pragma once
// What the monitor watches and how, apart from any window: the rows (identity and the
// address's exact bytes), the check settings as the user typed them, the switch and the
// counters. The window's handlers change it on the window thread; the engine reads it on
// its own thread, so every member is behind one lock and every read is a copy.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "base/text.h"

namespace brimlow {

struct WatchedRow {
  // Given by whoever adds the row; it grows from the first row to the last and is never
  // given to another row, so a row keeps it while rows before it are removed.
  std::uint64_t id = 0;
  Text url;  // the address's bytes exactly as imported or typed
};

struct CheckSettings {
  int method_index = 0;  // index into the method table
  Text request_body;
  Text mailbox;  // the alert's recipient, as typed
};

// The counters of a run, as the status bar and the alert rule see them.
struct MonitorCounters {
  int current_row = 0;  // 1-based position of the row checked last
  // Consecutive failed checks over the whole list; stops at its largest value.
  int failure_count = 0;
  // Completed passes since monitoring was switched on; stops at its largest value.
  std::int64_t pass_count = 0;
};

class MonitorModel {
 public:
  // Rows are appended with identities larger than every earlier one.
  void add_row(std::uint64_t id, const Text& url);
  // Rows that are not there are ignored.
  void remove_rows(const std::vector<std::uint64_t>& ids);
  std::size_t row_count() const;
  // The first row whose identity is `id` or larger.
  std::optional<WatchedRow> row_from(std::uint64_t id) const;
  // The row's address, none once it is removed.
  std::optional<Text> url_of(std::uint64_t id) const;
  // The row's 0-based position, none once it is removed.
  std::optional<std::size_t> position_of(std::uint64_t id) const;
  // The identity of the last row, 0 for an empty list.
  std::uint64_t last_row_id() const;

  void set_settings(const CheckSettings& settings);
  CheckSettings settings() const;

  // Switching on starts the pass count anew.
  void switch_on();
  void switch_off();
  bool monitoring_on() const;

  MonitorCounters counters() const;
  // Counters carried over from elsewhere (a run resumed, a test near a limit).
  void set_counters(const MonitorCounters& counters);
  // The engine's steps: the verdict of one check of the row at `position` (1-based; none
  // for a row deleted meanwhile, which leaves the current row as it was) and a completed
  // pass. Both return the counters as they now stand.
  MonitorCounters count_check(std::optional<int> position, bool passed);
  MonitorCounters count_pass();

 private:
  std::size_t lower_bound(std::uint64_t id) const;  // lock held

  mutable std::mutex mutex_;
  std::vector<WatchedRow> rows_;
  CheckSettings settings_;
  bool monitoring_on_ = false;
  MonitorCounters counters_;
};

}  // namespace brimlow
