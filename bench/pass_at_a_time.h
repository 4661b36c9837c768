#pragma once
// Runs the monitor engine one pass at a time for a benchmark: switches monitoring on, fires
// the timer, and once the pass is told (on the engine's thread) switches off and wakes the
// benchmark's thread, which then waits for the engine to be idle again.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "monitor/monitor_engine.h"
#include "monitor/monitor_model.h"

namespace brimlow::bench {

class PassAtATime final : public EngineListener {
 public:
  explicit PassAtATime(MonitorModel& model) : model_(model) {}

  void passes_counted(std::int64_t passes) override {
    model_.switch_off();
    const std::lock_guard lock(mutex_);
    passes_ = passes;
    done_ = true;
    ended_.notify_all();
  }

  void run(MonitorEngine& engine) {
    {
      const std::lock_guard lock(mutex_);
      done_ = false;
    }
    model_.switch_on();
    engine.timer_fired();
    std::unique_lock lock(mutex_);
    ended_.wait(lock, [this] { return done_; });
    lock.unlock();
    // The run ends once its pass is told; the next timer event starts a run only then.
    while (engine.running()) std::this_thread::yield();
  }

  // The pass count the last run reached (1: every switch-on starts it anew).
  std::int64_t passes() const {
    const std::lock_guard lock(mutex_);
    return passes_;
  }

 private:
  MonitorModel& model_;
  mutable std::mutex mutex_;
  std::condition_variable ended_;
  std::int64_t passes_ = 0;
  bool done_ = false;
};

}  // namespace brimlow::bench
