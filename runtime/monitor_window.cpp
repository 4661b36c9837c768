#include "runtime/monitor_window.h"

#include "base/codepage.h"
#include "runtime/window_texts.h"

namespace brimlow {

bool is_monitoring_on(MonitorWindow& window) {
  // Converted once: the loop asks before every check.
  static const Text kOnCaption = gbk(window_text::kSwitchWhenOn);
  return window.get_control_text(Control::按钮_监控) == kOnCaption;
}

}  // namespace brimlow
