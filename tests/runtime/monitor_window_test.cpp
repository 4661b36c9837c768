#include "runtime/monitor_window.h"

#include <gtest/gtest.h>

#include "base/codepage.h"
#include "tests/support/fake_runtime.h"

namespace brimlow {
namespace {

// The switch's caption is the monitoring state; anything but the "on" caption is off.
TEST(IsMonitoringOnTest, ReadsTheSwitchCaption) {
  testing_support::FakeRuntime window;
  EXPECT_FALSE(is_monitoring_on(window));  // the window starts with monitoring off
  window.set_control_text(Control::按钮_监控, gbk(u"监控[点我关闭]"));
  EXPECT_TRUE(is_monitoring_on(window));
  window.set_control_text(Control::按钮_监控, gbk(u"监控[点我开启]"));
  EXPECT_FALSE(is_monitoring_on(window));
  window.set_control_text(Control::按钮_监控, "");
  EXPECT_FALSE(is_monitoring_on(window));
}

}  // namespace
}  // namespace brimlow
