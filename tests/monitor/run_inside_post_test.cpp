// The loop, the notices and the robots together, in a window whose pump fires the periodic
// timer when its period has passed, as the product's window does: a robot that answers
// slower than the interval must not let a timer event start a run inside its post, where
// the robots would stay silent until monitoring was switched off.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/codepage.h"
#include "base/text_ops.h"
#include "monitor/monitor_loop.h"
#include "monitor/notices.h"
#include "notify/robots.h"
#include "tests/support/fake_runtime.h"

namespace brimlow {
namespace {

using testing_support::FakeRuntime;

constexpr std::int64_t kIntervalSeconds = 5;
constexpr std::int64_t kUtcAtZero = 1'800'000'000;
const Text kUrl = "http://a.test/";

std::string utf8(std::u8string_view text) { return std::string(text.begin(), text.end()); }

// The recording window plus a timer: every pump dispatches what is queued, then the timer's
// event once its period has passed, from inside whatever pumped.
class TimerWindow : public FakeRuntime {
 public:
  explicit TimerWindow(const std::int64_t& now) : now_(now) {}

  void pump_pending_events() override {
    FakeRuntime::pump_pending_events();
    if (!on_timer || now_ < next_tick_) return;
    next_tick_ = now_ + kIntervalSeconds;
    ++timer_events;
    on_timer();
  }

  void start_timer() { next_tick_ = now_ + kIntervalSeconds; }

  std::function<void()> on_timer;
  int timer_events = 0;

 private:
  const std::int64_t& now_;
  std::int64_t next_tick_ = 0;
};

struct Post {
  std::int64_t at;
  bool monitoring_on;
  bool taken;
  std::string body;
};

class RunInsidePostTest : public ::testing::Test {
 protected:
  RunInsidePostTest() {
    read_.settings.robots = {{RobotKind::kWeCom, "https://robot.test/send?key=k", ""}};
    window_.on_timer = [this] { loop_.timer_fired(); };
  }

  void switch_on() { window_.set_control_text(Control::按钮_监控, gbk(u"监控[点我关闭]")); }
  void switch_off() { window_.set_control_text(Control::按钮_监控, gbk(u"监控[点我开启]")); }

  // The robot takes `kPostSeconds` to answer, pumping the window all the while, and takes
  // nothing posted before `robot_back_at_`.
  // (The robots post from threads of their own now: the post touches neither the window
  // nor the clock.)
  RobotReply post(const RobotRequest& request) {
    const std::int64_t started = now_;
    const bool taken = started >= robot_back_at_;
    posts_.push_back({started, true, taken, request.body});
    if (!taken) return RobotReply{"timed out", 0, ""};
    return RobotReply{"200 OK", 200, R"({"errcode":0,"errmsg":"ok"})"};
  }

  // A check takes a second; the address fails until `up_at_`, then answers. Monitoring is
  // switched off at `off_at_`, as a click would.
  void request(const WebRequestArgs& args) {
    ++now_;
    window_.pump_pending_events();
    *args.status_out = now_ < up_at_ ? "500 Internal Server Error" : "200 OK";
    if (now_ >= off_at_) switch_off();
  }

  bool taken_while_on(const std::string& word) const {
    for (const Post& post : posts_) {
      if (post.taken && post.monitoring_on && post.body.find(word) != std::string::npos &&
          post.body.find(kUrl) != std::string::npos) {
        return true;
      }
    }
    return false;
  }

  static constexpr int kPostSeconds = 6;  // longer than the interval
  std::int64_t now_ = 0;
  std::int64_t robot_back_at_ = 0;
  std::int64_t up_at_ = 0;
  std::int64_t off_at_ = 0;
  std::vector<Post> posts_;
  NotifySettingsRead read_;
  TimerWindow window_{now_};
  Robots robots_{[this](const RobotRequest& r, const std::stop_token&) { return post(r); },
                 AlertLog(), [this] { return RobotClock::time_point(std::chrono::seconds(now_)); },
                 [this] { return (kUtcAtZero + now_) * 1000; }};
  Notices notices_{[this] { return read_; },
                   {},
                   robots_,
                   AlertLog(),
                   NoticeFrame{"desk", [](std::int64_t) { return "t"; }},
                   [this] { return kUtcAtZero + now_; }};
  ProgramState state_;
  MonitorLoop loop_{window_, state_,
                    [this](const WebRequestArgs& args) {
                      request(args);
                      return Text();
                    },
                    notices_};
};

TEST_F(RunInsidePostTest, ARobotSlowerThanTheIntervalHearsTheLaterMessagesOfTheSameRun) {
  window_.list_append_row(Control::超级列表框1);
  window_.list_set_cell(Control::超级列表框1, 0, 0, "1");
  window_.list_set_cell(Control::超级列表框1, 0, 1, kUrl);
  robots_.set_targets(read_.settings.robots, "");

  constexpr std::int64_t kSwitchOnAt = 20;
  robot_back_at_ = kSwitchOnAt + 12;  // the robot is healthy again 12 s after switching on
  // Before monitoring is switched on, a message failed: its retry falls due meanwhile.
  robots_.say("earlier");
  ASSERT_FALSE(robots_.idle());
  now_ = kSwitchOnAt;
  up_at_ = now_ + 120;
  off_at_ = now_ + 30 * 60;

  switch_on();
  window_.start_timer();
  loop_.timer_fired();  // the switch's first event

  EXPECT_FALSE(is_monitoring_on(window_));
  EXPECT_GT(window_.timer_events, 2);  // the timer did fire inside the posts
  // Both of the address's messages reached the robot while the run went on.
  EXPECT_TRUE(taken_while_on(utf8(u8"站点无法访问"))) << posts_.size() << " posts";
  EXPECT_TRUE(taken_while_on(utf8(u8"站点已恢复"))) << posts_.size() << " posts";
  EXPECT_TRUE(robots_.idle());
}

}  // namespace
}  // namespace brimlow
