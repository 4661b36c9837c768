// Start-up order and shut-down through the close of the window.

#include "shell/program_start.h"

#include <gtest/gtest.h>

#include "shell/main_window_handlers.h"
#include "tests/support/fake_runtime.h"

namespace brimlow {
namespace {

using testing_support::FakeRuntime;

// Notes what the program state and the clean-ups looked like when the window was shown.
class StartRecordingRuntime : public FakeRuntime {
 public:
  explicit StartRecordingRuntime(const ProgramState& state) : state_(state) {}
  void show_main_window() override {
    state_at_show = state_;
    cleanups_at_show = cleanups_registered();
    loop_ran_before_show = event_loop_runs() > 0;
    folders_at_show = current_folders();
    FakeRuntime::show_main_window();
  }
  ProgramState state_at_show;
  std::size_t cleanups_at_show = 0;
  bool loop_ran_before_show = false;
  std::vector<Text> folders_at_show;

 private:
  const ProgramState& state_;
};

TEST(ProgramStart, InitialValuesThenCleanupThenWindowThenLoop) {
  ProgramState state;
  state.imported_text = "a,b";
  state.imported_urls = {"a"};
  StartRecordingRuntime fake(state);

  EXPECT_EQ(program_start(fake, state), 0);
  EXPECT_EQ(fake.state_at_show.imported_text, "");
  EXPECT_TRUE(fake.state_at_show.imported_urls.empty());
  EXPECT_EQ(fake.cleanups_at_show, 1u);
  EXPECT_FALSE(fake.loop_ran_before_show);
  EXPECT_EQ(fake.event_loop_runs(), 1);
  EXPECT_FALSE(fake.ended());  // the loop simply ran out: no save, no end
}

// An installed copy works in the user's home from the start, not in /usr/bin nor wherever
// it was started from.
TEST(ProgramStart, TheStartFolderBecomesTheCurrentFolderBeforeTheWindowShows) {
  ProgramState state;
  StartRecordingRuntime fake(state);
  fake.set_program_directory("/usr/bin");
  fake.set_start_folder("/home/ann");
  program_start(fake, state);
  EXPECT_EQ(fake.folders_at_show, std::vector<Text>{"/home/ann"});
  EXPECT_EQ(fake.current_folders(), std::vector<Text>{"/home/ann"});
}

TEST(ProgramStart, ClosingTheWindowSavesAndEndsWithZeroRunningTheCleanupsInOrder) {
  ProgramState state;
  FakeRuntime fake;
  MonitorModel model;
  MainWindowHandlers handlers(fake, state, model);
  std::vector<std::string> order;
  fake.queue_event([&] {
      state.imported_text = "a,b";
  });
  fake.queue_event([&] { handlers.window_destroying(); });
  fake.queue_event([&] { order.push_back("after close"); });  // never runs

  program_start(fake, state, [&] {
    order.push_back(state.imported_text.empty() ? "more after exit_cleanup" : "more first");
  });
  EXPECT_EQ(fake.exit_codes(), std::vector<int>{0});
  EXPECT_EQ(order, std::vector<std::string>{"more after exit_cleanup"});
  EXPECT_EQ(fake.cleanups_run(), 2);
}

TEST(ExitCleanup, ReleasesTheProgramWideTexts) {
  ProgramState state;
  state.imported_text = std::string(1000, 'y');
  state.imported_urls = {"a", "b"};
  exit_cleanup(state);
  EXPECT_TRUE(state.imported_text.empty());
  EXPECT_EQ(state.imported_urls.capacity(), 0u);
}

}  // namespace
}  // namespace brimlow
