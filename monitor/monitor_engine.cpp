#include "monitor/monitor_engine.h"

#include <algorithm>
#include <deque>
#include <optional>
#include <utility>

namespace brimlow {
namespace {

// The longest the engine sleeps in a check wait without looking at the switch; a switch or
// a stop wakes it at once anyway.
constexpr std::chrono::milliseconds kLookAgain{500};
// The idle engine's longest sleep between two looks at its commands.
constexpr std::chrono::seconds kIdleLookAgain{1};
// How often a verdict held by the notices (a mail going out) looks whether it may go.
constexpr std::chrono::milliseconds kLookAgainWhileHeld{10};

// One row of the pass that has been asked and not yet judged.
struct OpenCheck {
  std::uint64_t row_id = 0;
  Text url_asked;
  std::optional<FinishedCheck> result;
};

}  // namespace

int clamp_parallel_checks(int wanted) {
  return std::clamp(wanted, kMinParallelChecks, kMaxParallelChecks);
}

MonitorEngine::MonitorEngine(MonitorModel& model, std::unique_ptr<CheckDriver> checks,
                             CheckEvents& events, EngineListener& listener,
                             ParallelChecksSetting parallel_checks)
    : model_(model),
      checks_(std::move(checks)),
      events_(events),
      listener_(listener),
      parallel_checks_(std::move(parallel_checks)),
      thread_([this](std::stop_token stop) { thread_main(std::move(stop)); }) {}

MonitorEngine::~MonitorEngine() {
  thread_.request_stop();
  checks_->wake();
  if (thread_.joinable()) thread_.join();
}

void MonitorEngine::timer_fired() {
  {
    const std::lock_guard lock(mutex_);
    // A run never nests: the event that comes while one goes on is ignored.
    if (running_) return;
    run_requested_ = true;
  }
  changed_.notify_all();
}

void MonitorEngine::wake() { checks_->wake(); }

bool MonitorEngine::stop(std::chrono::milliseconds grace) {
  if (!thread_.joinable()) return true;
  thread_.request_stop();  // also wakes the idle wait (condition_variable_any with the token)
  checks_->wake();
  std::unique_lock lock(mutex_);
  const bool ended = changed_.wait_for(lock, grace, [this] { return finished_; });
  lock.unlock();
  if (ended) {
    thread_.join();
  } else {
    thread_.detach();  // it ends when its step gives up; the process may end before that
  }
  return ended;
}

bool MonitorEngine::running() const {
  const std::lock_guard lock(mutex_);
  return running_;
}

void MonitorEngine::thread_main(std::stop_token stop) {
  std::unique_lock lock(mutex_);
  for (;;) {
    // Looks again now and then even without a notice, so a wake-up lost anywhere costs a
    // second at most, never the engine.
    if (!changed_.wait_for(lock, stop, kIdleLookAgain, [this] { return run_requested_; })) {
      if (stop.stop_requested()) break;
      continue;
    }
    run_requested_ = false;
    running_ = true;
    lock.unlock();
    run(stop);
    lock.lock();
    running_ = false;
  }
  finished_ = true;
  lock.unlock();
  changed_.notify_all();
}

void MonitorEngine::run(std::stop_token stop) {
  while (model_.monitoring_on() && !stop.stop_requested()) {
    const int parallel = clamp_parallel_checks(parallel_checks_ ? parallel_checks_() : 1);
    const PassEnd end = run_pass(stop, parallel);
    if (end == PassEnd::kStopped) return;
    if (end == PassEnd::kSwitchedOff) {
      events_.pass_abandoned();
      return;
    }
    events_.pass_counted();
    listener_.passes_counted(model_.count_pass().pass_count);
  }
}

MonitorEngine::PassEnd MonitorEngine::run_pass(std::stop_token stop, int parallel) {
  // Rows added later wait for the next pass.
  const std::uint64_t pass_last_id = model_.last_row_id();
  std::uint64_t next_id = 1;
  std::deque<OpenCheck> open;
  bool switched_off = false;
  // Once switched off: the check in progress, the earliest open row. It still counts, as
  // it would one check at a time; the later ones are dropped as if never asked.
  std::optional<std::uint64_t> last_to_count;
  for (;;) {
    // Ask the next rows, in order, while fewer than `parallel` are in flight. Results held
    // for an earlier row take no room: a slow row never holds the ones after it.
    while (!switched_off && checks_->in_flight() < static_cast<std::size_t>(parallel)) {
      if (!model_.monitoring_on()) {
        switched_off = true;
        break;
      }
      const std::optional<WatchedRow> row = model_.row_from(next_id);
      if (!row || row->id > pass_last_id) break;
      next_id = row->id + 1;
      checks_->start(row->id, check_args(row->url));
      open.push_back({row->id, row->url, std::nullopt});
    }
    if (switched_off && !last_to_count) {
      if (open.empty()) return PassEnd::kSwitchedOff;
      last_to_count = open.front().row_id;
    }
    if (open.empty()) return PassEnd::kCounted;

    // Held by a verdict still being told: look again soon, driving the checks meanwhile.
    const bool held = open.front().result.has_value();
    for (FinishedCheck& done : checks_->wait(held ? kLookAgainWhileHeld : kLookAgain)) {
      const auto it = std::find_if(open.begin(), open.end(), [&done](const OpenCheck& check) {
        return check.row_id == done.tag;
      });
      if (it != open.end()) it->result = std::move(done);
    }
    if (stop.stop_requested()) {
      checks_->drop_all();
      return PassEnd::kStopped;
    }
    // A result is judged once every earlier row of the pass is, and what the one before
    // decided has gone out.
    while (!open.empty() && open.front().result && !events_.still_telling()) {
      const std::uint64_t row_id = open.front().row_id;
      judge(row_id, open.front().url_asked, *open.front().result);
      open.pop_front();
      // Off while this one was judged (it was the check in progress), or this was the
      // check in progress when it went off.
      if (last_to_count == row_id || !model_.monitoring_on()) {
        checks_->drop_all();
        return PassEnd::kSwitchedOff;
      }
    }
    if (!model_.monitoring_on()) switched_off = true;
  }
}

void MonitorEngine::judge(std::uint64_t row_id, const Text& url_asked, FinishedCheck& result) {
  const std::optional<std::size_t> position = model_.position_of(row_id);
  const bool passed = result.status == kStatusOk;
  const MonitorCounters counters = model_.count_check(
      position ? std::optional<int>(static_cast<int>(*position) + 1) : std::nullopt, passed);
  // The row's address now; one deleted meanwhile is named by the address asked, never by
  // whatever took its place.
  const Text named = model_.url_of(row_id).value_or(url_asked);
  events_.check_counted({row_id, named, result.status, std::move(result.details),
                         !passed && counters.failure_count == 1});
}

WebRequestArgs MonitorEngine::check_args(const Text& url) const {
  const CheckSettings settings = model_.settings();
  WebRequestArgs args;
  args.url = url;
  args.method_index = settings.method_index;
  args.request_body = settings.request_body;
  args.timeout_seconds = kCheckTimeoutSeconds;
  args.discard_body = true;  // the check needs the status only
  return args;
}

}  // namespace brimlow
