#include "shell/engine_view.h"

#include "base/text_ops.h"

namespace brimlow {

void EngineView::passes_counted(std::int64_t passes) {
  MonitorWindow& window = window_;
  window_.post_to_window([&window, passes] {
    window.status_set_part_text(Control::状态条1, 1, int_to_text(passes));
  });
}

}  // namespace brimlow
