#pragma once
// The monitor loop: requests every listed address in turn, pass after pass, keeps the
// consecutive-failure count, raises the alert on the first failure after a success and
// counts passes in the status bar. It runs inside the timer's periodic event and reaches
// the window only through the runtime interface.

#include <cstdint>
#include <functional>

#include "base/program_state.h"
#include "http/web_request.h"
#include "monitor/check_events.h"
#include "runtime/monitor_window.h"

namespace brimlow {

// One HTTP exchange; the product passes web_request, tests a scripted stand-in.
using RequestFunction = std::function<Text(const WebRequestArgs&)>;
// The alert step: the failing address and the status text of the failed check.
using AlertFunction = std::function<void(const Text& url, const Text& status)>;

// The status text of a check that passes.
inline constexpr const char* kStatusOk = "200 OK";
// Per-phase time-out of every check, in seconds.
inline constexpr int kCheckTimeoutSeconds = 3;

class MonitorLoop {
 public:
  MonitorLoop(MonitorWindow& runtime, ProgramState& state, RequestFunction request,
              AlertFunction alert);
  // Every counted check, pass and pause goes to `events`, which also decides the alert.
  MonitorLoop(MonitorWindow& runtime, ProgramState& state, RequestFunction request,
              CheckEvents& events);

  // The periodic event of 时钟_监控. Sends what waits, then starts a run. A timer event
  // delivered from inside either (a post, a mail or a check pumps the window) is ignored:
  // nothing starts inside anything else. A run goes on, pass after pass,
  // until monitoring is switched off; it looks at the switch before every check.
  // A check that failed while a modal box held the window is asked again once the box has
  // closed, and the repeat is the check that counts.
  // A pass checks the rows that were there when it began, each where it stands at its
  // turn: rows deleted meanwhile (switched off, then Delete, inside a check's pump) are
  // skipped and never move another row's turn.
  void timer_fired();

  // Inside a timer event: the posts before a run, or the run.
  bool running() const { return running_; }

 private:
  // One counted check of the row `row_id`, standing at `state_.current_row`: the counters
  // and the alert follow its verdict. False when monitoring was switched off before a
  // check could count.
  bool check_row(std::uint64_t row_id);
  // One request for row `state_.current_row`; its status goes into `state_.last_status`.
  // Returns the address asked.
  Text request_current_row(CheckDetails& details);
  // The 0-based position of the first row whose identity is `row_id` or later, -1 when
  // there is none.
  int first_row_from(std::uint64_t row_id);
  // The 0-based position of the row `row_id`, -1 once it is deleted.
  int find_row(std::uint64_t row_id);

  MonitorWindow& runtime_;
  ProgramState& state_;
  RequestFunction request_;
  AlertFunction alert_;
  CheckEvents* events_ = nullptr;
  bool running_ = false;
};

}  // namespace brimlow
