#include "shell/engine_view.h"

#include <gtest/gtest.h>

#include <thread>

#include "tests/support/fake_runtime.h"

namespace brimlow {
namespace {

using testing_support::FakeRuntime;

// Passes told from the engine's thread far faster than the window takes them: the status
// bar ends on the last count, and the window's queue never holds more than one update.
TEST(EngineView, ThePassCountReachesTheStatusBarOnTheWindowThreadWithoutFloodingIt) {
  FakeRuntime window;
  EngineView view(window);
  std::thread engine([&view] {
    for (std::int64_t passes = 1; passes <= 10000; ++passes) view.passes_counted(passes);
  });
  engine.join();
  EXPECT_EQ(window.posted_waiting(), 1u);
  EXPECT_EQ(window.status_part(1), "");  // nothing until the window thread runs its queue
  window.pump_pending_events();
  EXPECT_EQ(window.status_part(1), "10000");
  view.passes_counted(10001);
  view.passes_counted(10002);
  EXPECT_EQ(window.posted_waiting(), 1u);
  window.pump_pending_events();
  EXPECT_EQ(window.status_part(1), "10002");
}

}  // namespace
}  // namespace brimlow
