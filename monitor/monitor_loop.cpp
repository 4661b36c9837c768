#include "monitor/monitor_loop.h"

#include <cstdint>
#include <limits>
#include <utility>

#include "base/text_ops.h"

namespace brimlow {
namespace {

constexpr Control kList = Control::超级列表框1;

}  // namespace

MonitorLoop::MonitorLoop(MonitorWindow& runtime, ProgramState& state, RequestFunction request,
                         AlertFunction alert)
    : runtime_(runtime),
      state_(state),
      request_(std::move(request)),
      alert_(std::move(alert)) {}

MonitorLoop::MonitorLoop(MonitorWindow& runtime, ProgramState& state, RequestFunction request,
                         CheckEvents& events)
    : runtime_(runtime), state_(state), request_(std::move(request)), events_(&events) {}

void MonitorLoop::timer_fired() {
  // A run never nests, nor starts inside the robots' post just below: that post pumps,
  // and a run started from its pump would keep every robot silent until it ended.
  if (running_) return;
  running_ = true;
  // What waits to be sent goes out even while monitoring is off.
  if (events_) events_->between_checks();
  while (is_monitoring_on(runtime_)) {
    // Rows added later wait for the next pass.
    const int count = runtime_.list_row_count(kList);
    const std::uint64_t pass_last_id = count > 0 ? runtime_.list_row_id(kList, count - 1) : 0;
    bool pass_finished = true;
    std::uint64_t checked_id = 0;
    for (;;) {
      // The row after the one checked last, wherever a deletion moved it; none left ends
      // the pass at the list's current last row.
      const int row = first_row_from(checked_id + 1);
      if (row < 0) break;
      const std::uint64_t row_id = runtime_.list_row_id(kList, row);
      if (row_id > pass_last_id) break;
      if (!is_monitoring_on(runtime_)) {
        pass_finished = false;  // switched off: the unfinished pass is not counted
        break;
      }
      state_.current_row = row + 1;
      checked_id = row_id;
      if (!check_row(row_id)) {
        pass_finished = false;  // switched off while a box held the check
        break;
      }
      if (events_) events_->between_checks();
    }
    if (!pass_finished) {
      if (events_) events_->pass_abandoned();
      break;
    }
    if (events_) events_->pass_counted();
    if (state_.pass_count < std::numeric_limits<std::int64_t>::max()) ++state_.pass_count;
    runtime_.status_set_part_text(Control::状态条1, 1, int_to_text(state_.pass_count));
    // Lets the window breathe between passes even when no request pumped events.
    runtime_.pump_pending_events();
  }
  running_ = false;
}

bool MonitorLoop::check_row(std::uint64_t row_id) {
  Text url;
  CheckDetails details;
  for (;;) {
    const std::uint64_t boxes_before = runtime_.modal_boxes_opened();
    details = {};
    url = request_current_row(details);
    const bool held_by_a_box = runtime_.modal_boxes_opened() != boxes_before;
    if (state_.last_status == kStatusOk || !held_by_a_box) break;
    // A box opened inside this check's pump and held the window in its own loop: nothing
    // drove the transfer while its time-outs ran, so the failure may be the box's, not the
    // site's. Ask again now that the box is closed. Each repeat needs a box the user
    // opened, so this ends.
    if (!is_monitoring_on(runtime_)) return false;  // switched off meanwhile: not counted
    const int row = find_row(row_id);
    if (row < 0) return true;  // deleted meanwhile: nothing left to ask
    state_.current_row = row + 1;
  }

  const bool passed = state_.last_status == kStatusOk;
  if (passed) {
    state_.failure_count = 0;
  } else if (state_.failure_count < std::numeric_limits<int>::max()) {
    // Stops at the top instead of wrapping (a wrap would count down to a second alert).
    ++state_.failure_count;
  }
  const bool shared_alert = !passed && state_.failure_count == 1;
  if (!shared_alert && !events_) return true;
  // The alert reads the row again, so an edit made during the check shows; a row deleted
  // meanwhile is named by the address asked, never by whatever took its place.
  const int row = find_row(row_id);
  if (row >= 0) state_.current_row = row + 1;
  const Text named = row >= 0 ? runtime_.list_get_cell(kList, row, 1) : url;
  if (events_) {
    events_->check_counted({row_id, named, state_.last_status, std::move(details), shared_alert});
  } else {
    alert_(named, state_.last_status);
  }
  return true;
}

int MonitorLoop::first_row_from(std::uint64_t row_id) {
  // Identities grow from the first row to the last: a binary search finds the position.
  int low = 0;
  int high = runtime_.list_row_count(kList);
  while (low < high) {
    const int middle = low + (high - low) / 2;
    if (runtime_.list_row_id(kList, middle) < row_id) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return low < runtime_.list_row_count(kList) ? low : -1;
}

int MonitorLoop::find_row(std::uint64_t row_id) {
  const int row = first_row_from(row_id);
  return row >= 0 && runtime_.list_row_id(kList, row) == row_id ? row : -1;
}

Text MonitorLoop::request_current_row(CheckDetails& details) {
  WebRequestArgs args;
  args.url = runtime_.list_get_cell(kList, state_.current_row - 1, 1);
  args.method_index = runtime_.get_selection(Control::组合框1);
  args.request_body = runtime_.get_control_text(Control::编辑框_POST);
  args.timeout_seconds = kCheckTimeoutSeconds;
  args.discard_body = true;  // the check needs the status only
  // A check is judged by its own request only: a request that yields no status of its own
  // must not pass on the previous check's "200 OK".
  state_.last_status.clear();
  args.status_out = &state_.last_status;
  args.details_out = &details;
  request_(args);
  return args.url;
}

}  // namespace brimlow
