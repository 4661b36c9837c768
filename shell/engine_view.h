#pragma once
// What the engine tells the window, carried over to the window thread: the pass count goes
// into the status bar there.

#include <cstdint>

#include "monitor/monitor_engine.h"
#include "runtime/monitor_window.h"

namespace brimlow {

class EngineView final : public EngineListener {
 public:
  explicit EngineView(MonitorWindow& window) : window_(window) {}
  void passes_counted(std::int64_t passes) override;

 private:
  MonitorWindow& window_;
};

}  // namespace brimlow
