/*
 * Forwards each pass count to part 1 of the status bar on the window thread, folding bursts of
 * counts into one queued update.
 */
#include "shell/engine_view.h"

#include "base/text_ops.h"

namespace brimlow {

void EngineView::passes_counted(std::int64_t passes) {
  latest_->passes.store(passes);
  if (latest_->update_waiting.exchange(true)) return;  // the waiting update shows this one
  MonitorWindow& window = window_;
  window_.post_to_window([&window, latest = latest_] {
    // Cleared before the count is read, so a count stored after this read posts a fresh update
    // rather than being lost.
    latest->update_waiting.store(false);
    window.status_set_part_text(Control::状态条1, 1, int_to_text(latest->passes.load()));
  });
}

}  // namespace brimlow
