#pragma once
// The monitor's engine: a thread of its own that runs the checks, pass after pass, judges
// them in row order, keeps the counters in the model and tells the notices (which send the
// mails and the robots' messages) and the window (through posted events) what happened.
// The window thread only changes the model and asks; it never waits on the network.
//
// A run starts at a timer event while monitoring is on and none is going on; it goes on,
// pass after pass, until monitoring is switched off. Up to `parallel_checks` checks of a
// pass are in flight at once, but their results are judged in row order, each once every
// earlier row of the pass is judged, so the counters, the alerts and the pass count are
// what one check at a time gives on the same answers. Switching off ends the run after
// the check in progress (the earliest row still open); the unfinished pass is not counted.
// A pass checks the rows that were there when it began, each where it stands at its turn;
// rows deleted meanwhile are skipped and never move another row's turn.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

#include "monitor/check_driver.h"
#include "monitor/check_events.h"
#include "monitor/monitor_model.h"

namespace brimlow {

// How many checks of a pass may run at once.
inline constexpr int kMinParallelChecks = 1;
inline constexpr int kMaxParallelChecks = 64;

// What the window hears; called on the engine thread, so an implementation posts it to the
// window thread and returns.
class EngineListener {
 public:
  virtual ~EngineListener() = default;
  virtual void passes_counted(std::int64_t passes) = 0;
};

class MonitorEngine {
 public:
  // Asked at the start of every pass, so a changed settings file takes effect at the next.
  using ParallelChecksSetting = std::function<int()>;

  MonitorEngine(MonitorModel& model, std::unique_ptr<CheckDriver> checks, CheckEvents& events,
                EngineListener& listener, ParallelChecksSetting parallel_checks = {});
  // Stops the thread and waits for it.
  ~MonitorEngine();
  MonitorEngine(const MonitorEngine&) = delete;
  MonitorEngine& operator=(const MonitorEngine&) = delete;

  // Window thread: the periodic event of 时钟_监控. Starts a run unless one is going on.
  void timer_fired();
  // Window thread: the switch or a setting changed; a wait in progress looks again at once.
  void wake();
  // Asks the thread to stop, dropping the checks in flight, and waits for it at most
  // `grace`. True when it ended in time; otherwise it ends on its own as soon as the step
  // it is in gives up, and is never waited for again.
  bool stop(std::chrono::milliseconds grace);

  // A run is going on (for tests and the window's idle figures).
  bool running() const;

 private:
  enum class PassEnd { kCounted, kSwitchedOff, kStopped };
  void thread_main(std::stop_token stop);
  void run(std::stop_token stop);
  PassEnd run_pass(std::stop_token stop, int parallel);
  void judge(std::uint64_t row_id, const Text& url_asked, FinishedCheck& result);
  WebRequestArgs check_args(const Text& url) const;

  MonitorModel& model_;
  std::unique_ptr<CheckDriver> checks_;
  CheckEvents& events_;
  EngineListener& listener_;
  ParallelChecksSetting parallel_checks_;

  mutable std::mutex mutex_;
  std::condition_variable_any changed_;
  bool run_requested_ = false;
  bool running_ = false;
  bool finished_ = false;
  std::jthread thread_;  // last: starts once everything above stands
};

// The setting as the engine takes it: out of range gives the nearest end.
int clamp_parallel_checks(int wanted);

}  // namespace brimlow
