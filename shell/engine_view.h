#pragma once
// What the engine tells the window, carried over to the window thread: the pass count goes
// into the status bar there. Passes can follow one another far faster than a window
// redraws, so at most one update waits in the window's queue at a time, and it shows the
// latest count when it runs.

#include <atomic>
#include <cstdint>
#include <memory>

#include "monitor/monitor_engine.h"
#include "runtime/monitor_window.h"

namespace brimlow {

class EngineView final : public EngineListener {
 public:
  explicit EngineView(MonitorWindow& window) : window_(window) {}
  void passes_counted(std::int64_t passes) override;

 private:
  // Shared with the queued update, which may run after the view is gone.
  struct Latest {
    std::atomic<std::int64_t> passes{0};
    std::atomic<bool> update_waiting{false};
  };

  MonitorWindow& window_;
  std::shared_ptr<Latest> latest_ = std::make_shared<Latest>();
};

}  // namespace brimlow
