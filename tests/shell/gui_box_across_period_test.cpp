// A modal box or the file dialog open when a timer period ends: the periodic event waits for
// the box to close, and the window then works as always. The run that the event starts is
// played by a stand-in that, like the monitor loop, goes on until monitoring is switched off
// and lets queued events run meanwhile; the user's later steps are timed while it runs.

#include <filesystem>
#include <fstream>
#include <iterator>

#include "base/codepage.h"
#include "shell/url_list.h"
#include "tests/shell/gui_fixture.h"
#include "tests/shell/gui_timeline.h"

namespace brimlow::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

class GuiBoxAcrossPeriod : public MainWindowFixture {
 protected:
  void SetUp() override {
    MainWindowFixture::SetUp();
    folder_ = fs::temp_directory_path() /
              ("brimlow-box-" + std::to_string(getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    list_file_ = folder_ / "list.txt";
  }
  void TearDown() override {
    runtime_->set_timer_period(Control::时钟_监控, 0);
    MainWindowFixture::TearDown();
    fs::remove_all(folder_);
  }

  bool monitoring_on() {
    return runtime_->get_control_text(Control::按钮_监控) == gbk(u"监控[点我关闭]");
  }

  void on_timer() override {
    ++runs_;
    if (!visible_boxes().empty() || hooked_dialog_open_) ++runs_inside_a_box_;
    // A run never nests; and only the first event starts one, so a faulty build that keeps
    // the run stuck in the box fails quickly instead of running one stuck run after another.
    if (running_ || runs_ > 1) return;
    running_ = true;
    // Bounded, so a run stuck inside a box ends the test instead of hanging it.
    const auto limit = Clock::now() + 6s;
    while (monitoring_on() && Clock::now() < limit) {
      runtime_->pump_pending_events();
      std::this_thread::sleep_for(5ms);
    }
    switched_off_during_run_ = !monitoring_on();
    running_ = false;
  }

  // One row and a two-second period (a text the typed minimum would not let through, so
  // the test need not wait five seconds), then the switch clicked.
  void switch_on() {
    append_url_row(*runtime_, "http://a/");
    runtime_->set_control_text(Control::编辑框_频率, "2");
    click(find(Control::按钮_监控));
    ASSERT_TRUE(monitoring_on());
    ASSERT_EQ(runtime_->get_timer_period(Control::时钟_监控), 2000);
  }

  // Counts from the moment the box opens (`box_open` first holds); the box stays open
  // across the end of the first period. After answering it the user looks at the screen
  // and clicks the switch.
  void after_the_box(std::chrono::milliseconds opened_for, std::function<bool()> box_open) {
    timeline_.at(0ms, [this] { runs_when_the_box_opened_ = runs_; });
    timeline_.at(opened_for + 500ms, [this] {
      boxes_after_answer_ = static_cast<int>(visible_boxes().size());
      runs_before_switch_ = runs_;
      wxWindow* monitor = find(Control::按钮_监控);
      const wxSize size = monitor->GetSize();
      simulator_.MouseMove(monitor->ClientToScreen(wxPoint(size.x / 2, size.y / 2)));
      simulator_.MouseClick();
    });
    timeline_.start(std::move(box_open));
  }

  // The window afterwards: monitoring off and the run ended by the switch, Add appends, Esc
  // writes the list and ends the program with 0.
  void expect_the_window_works(const std::string& list_before_add) {
    ASSERT_TRUE(wait_until([this] { return timeline_.done() && !running_; }, 15s));
    ASSERT_EQ(runs_when_the_box_opened_, 0) << "the first period ended before the box opened";
    EXPECT_EQ(boxes_after_answer_, 0) << "a box stayed on screen after it was answered";
    EXPECT_EQ(runs_inside_a_box_, 0) << "a run started inside a box's event loop";
    EXPECT_GE(runs_before_switch_, 1) << "the waiting event never came after the box";
    EXPECT_TRUE(switched_off_during_run_) << "the switch did not reach the running run";
    EXPECT_FALSE(monitoring_on());
    EXPECT_EQ(runtime_->get_timer_period(Control::时钟_监控), 0);

    const int rows = runtime_->list_row_count(Control::超级列表框1);
    click(find(Control::编辑框_网址));
    type("b.example/");
    click(find(Control::按钮_添加));
    EXPECT_EQ(runtime_->list_row_count(Control::超级列表框1), rows + 1);

    runtime_->set_dialog_file_name(Control::通用对话框1, list_file_.string());
    press(WXK_ESCAPE);
    EXPECT_EQ(exit_codes_, std::vector<int>{0});
    std::ifstream in(list_file_, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()),
              list_before_add + ",http://b.example/");
  }

  fs::path folder_;
  fs::path list_file_;
  Timeline timeline_;
  bool hooked_dialog_open_ = false;
  bool running_ = false;
  bool switched_off_during_run_ = false;
  int runs_ = 0;
  int runs_inside_a_box_ = 0;
  int runs_when_the_box_opened_ = -1;
  int runs_before_switch_ = -1;
  int boxes_after_answer_ = -1;
};

TEST_F(GuiBoxAcrossPeriod, MessageBoxHoldsThePeriodicEventUntilItIsAnswered) {
  switch_on();
  runtime_->answer_messages_with(nullptr);  // the real box this time
  constexpr auto kOpenFor = 3000ms;
  timeline_.at(kOpenFor, answer_visible_boxes);  // the user clicks OK on the box
  after_the_box(kOpenFor, [] { return !visible_boxes().empty(); });
  // Add on the untouched address box shows the message; the click returns once it closed.
  click(find(Control::按钮_添加));
  expect_the_window_works("http://a/");
}

TEST_F(GuiBoxAcrossPeriod, FileDialogHoldsThePeriodicEventUntilItIsAnswered) {
  std::ofstream(list_file_, std::ios::binary) << "http://c/,http://d/";
  switch_on();
  constexpr auto kOpenFor = 3000ms;
  // The dialog, answered through the runtime: it keeps dispatching the window's events
  // while it is open, as a real one does, and confirms the list file.
  runtime_->answer_file_dialog_with([this, kOpenFor] {
    hooked_dialog_open_ = true;
    pump_for(kOpenFor);
    hooked_dialog_open_ = false;
    return std::optional<Text>(list_file_.string());
  });
  after_the_box(kOpenFor, [this] { return hooked_dialog_open_; });
  click(find(Control::按钮_导入));
  EXPECT_EQ(runtime_->list_row_count(Control::超级列表框1), 3);
  expect_the_window_works("http://a/,http://c/,http://d/");
}

}  // namespace
}  // namespace brimlow::testing
