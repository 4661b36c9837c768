#include "monitor/monitor_engine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "tests/monitor/scripted_checks.h"
#include "tests/support/case_name.h"

namespace brimlow {
namespace {

using namespace std::chrono_literals;
using testing_support::ScriptedChecks;

constexpr auto kGenerous = 10s;
const Text kDown = "500 Internal Server Error";

// What the notices and the window hear, in order, on the engine thread. After `passes_wanted`
// passes it switches monitoring off, so a run ends at an exact point.
class Recorder final : public CheckEvents, public EngineListener {
 public:
  explicit Recorder(MonitorModel& model) : model_(model) {}

  void check_counted(const CountedCheck& check) override {
    if (static_cast<int>(check.row_id) == switch_off_at_check) model_.switch_off();
    add("check " + std::to_string(check.row_id) + " " + check.url + " " + check.status +
        (check.shared_alert ? " ALERT" : ""));
  }
  void pass_counted() override {
    add("pass");
    const std::lock_guard lock(mutex_);
    if (++passes_ >= passes_wanted) model_.switch_off();
  }
  void pass_abandoned() override {
    add("abandoned");
    const std::lock_guard lock(mutex_);
    ended_ = true;
    changed_.notify_all();
  }
  void passes_counted(std::int64_t passes) override {
    add("status bar " + std::to_string(passes));
    const std::lock_guard lock(mutex_);
    if (passes >= passes_wanted) ended_ = true;
    changed_.notify_all();
  }

  // Until the run ended (its last pass counted, or abandoned).
  bool wait_for_end() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kGenerous, [this] { return ended_; });
  }
  std::vector<std::string> lines() const {
    const std::lock_guard lock(mutex_);
    return lines_;
  }
  int passes_wanted = 1;
  int switch_off_at_check = 0;  // switches off while telling this row's check

 private:
  void add(const std::string& line) {
    const std::lock_guard lock(mutex_);
    lines_.push_back(line);
  }

  MonitorModel& model_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
  int passes_ = 0;
  bool ended_ = false;
};

// A model with rows http://siteN.test/, an engine over scripted checks, and a recorder.
struct EngineRig {
  EngineRig(int rows, ScriptedChecks::Answer answer, int parallel,
            ScriptedChecks::OnStart on_start = {}) {
    for (int i = 1; i <= rows; ++i) model.add_row(i, url(i));
    auto driver = std::make_unique<ScriptedChecks>(std::move(answer), std::move(on_start));
    checks = driver.get();
    engine = std::make_unique<MonitorEngine>(model, std::move(driver), recorder, recorder,
                                             [parallel] { return parallel; });
  }

  static Text url(int row) { return "http://site" + std::to_string(row) + ".test/"; }

  // Switches on, fires the timer and waits until `passes` passes are counted or the run was
  // switched off.
  std::vector<std::string> run(int passes) {
    recorder.passes_wanted = passes;
    model.switch_on();
    engine->timer_fired();
    EXPECT_TRUE(recorder.wait_for_end()) << "the run did not end";
    return recorder.lines();
  }

  MonitorModel model;
  Recorder recorder{model};
  ScriptedChecks* checks = nullptr;
  std::unique_ptr<MonitorEngine> engine;
};

// The row numbers whose checks carried the shared alert, in order.
std::vector<int> alerted_rows(const std::vector<std::string>& lines) {
  std::vector<int> rows;
  for (const std::string& line : lines) {
    if (line.ends_with(" ALERT")) rows.push_back(std::stoi(line.substr(6)));
  }
  return rows;
}

struct OrderCase {
  const char* name;
  int rows;
  int passes;
  // The status of row (1-based) in pass (0-based).
  Text (*status)(int row, int pass);
  std::vector<int> alerts;  // by hand: the rows whose check alerts, in order
};

const OrderCase kOrderCases[] = {
    {"every row up", 20, 2, [](int, int) { return Text(kStatusOk); }, {}},
    {"one down among up", 20, 2,
     [](int row, int) { return row == 7 ? kDown : Text(kStatusOk); }, {7, 7}},
    {"all down", 20, 2, [](int, int) { return kDown; }, {1}},
    {"down then up then one down", 20, 3,
     [](int row, int pass) {
       if (pass == 0) return kDown;
       if (pass == 2 && row == 3) return kDown;
       return Text(kStatusOk);
     },
     {1, 3}},
    {"two runs of failures split by one success", 20, 1,
     [](int row, int) { return row == 10 ? Text(kStatusOk) : kDown; }, {1, 11}},
};

class OrderingRuleTest : public ::testing::TestWithParam<OrderCase> {};

// Answers arrive out of order (the check started last comes back first), yet every check,
// alert and pass is heard exactly as one check at a time gives it.
TEST_P(OrderingRuleTest, SideBySideGivesWhatOneAtATimeGives) {
  const OrderCase& c = GetParam();
  auto answer = [&c](const Text& url, int ask) {
    const int row = std::stoi(url.substr(11));
    return c.status(row, ask);
  };
  EngineRig one(c.rows, answer, 1);
  const std::vector<std::string> one_at_a_time = one.run(c.passes);
  EngineRig eight(c.rows, answer, 8);
  const std::vector<std::string> side_by_side = eight.run(c.passes);

  EXPECT_EQ(side_by_side, one_at_a_time);
  EXPECT_EQ(alerted_rows(one_at_a_time), c.alerts);
  EXPECT_EQ(one.checks->most_in_flight(), 1u);
  EXPECT_EQ(eight.checks->most_in_flight(), 8u);
  EXPECT_EQ(eight.model.counters().pass_count, c.passes);
  EXPECT_EQ(one_at_a_time.back(), "status bar " + std::to_string(c.passes));
}

INSTANTIATE_TEST_SUITE_P(Patterns, OrderingRuleTest, ::testing::ValuesIn(kOrderCases),
                         testing_support::CaseName());

class SwitchOffTest : public ::testing::TestWithParam<int> {};

// Off while row 4's verdict is being told: row 4 was the check in progress, so it counts,
// nothing later does (side by side, the later rows already asked are dropped unjudged), and
// the pass is not counted.
TEST_P(SwitchOffTest, AfterTheCheckInProgressNothingCountsAndThePassIsAbandoned) {
  EngineRig rig(12, [](const Text&, int) { return Text(kStatusOk); }, GetParam());
  rig.recorder.switch_off_at_check = 4;
  const std::vector<std::string> lines = rig.run(3);
  const std::vector<std::string> expected = {
      "check 1 http://site1.test/ 200 OK", "check 2 http://site2.test/ 200 OK",
      "check 3 http://site3.test/ 200 OK", "check 4 http://site4.test/ 200 OK", "abandoned"};
  EXPECT_EQ(lines, expected);
  EXPECT_EQ(rig.model.counters().pass_count, 0);
}

INSTANTIATE_TEST_SUITE_P(OneAndEight, SwitchOffTest, ::testing::Values(1, 8));

// Off while a check is on the wire: the earliest row still open is the check in progress.
// One at a time that is the row being asked; side by side it is the first of those asked.
TEST(MonitorEngine, OffDuringAWaitCountsTheEarliestOpenRow) {
  for (const auto& [parallel, last_counted] : {std::pair{1, 5}, std::pair{8, 1}}) {
    MonitorModel* model = nullptr;
    EngineRig rig(
        12, [](const Text& url, int) { return url == EngineRig::url(5) ? kDown : Text(kStatusOk); },
        parallel, [&model](std::uint64_t tag, const WebRequestArgs&) {
          if (tag == 5) model->switch_off();
        });
    model = &rig.model;
    const std::vector<std::string> lines = rig.run(3);
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(last_counted) + 1) << parallel;
    EXPECT_EQ(lines.back(), "abandoned");
    EXPECT_EQ(lines[last_counted - 1].substr(0, 8), "check " + std::to_string(last_counted) + " ");
  }
}

// Each alert takes a while to go out (as a mail does, on its own thread): no later verdict
// is told before it has, so alerts never pile up faster than they go, side by side too.
TEST(MonitorEngine, AVerdictWaitsWhileTheOneBeforeIsStillBeingTold) {
  struct SlowAlerts final : CheckEvents, EngineListener {
    explicit SlowAlerts(MonitorModel& model) : model(model) {}
    void check_counted(const CountedCheck& check) override {
      if (still_telling()) ++told_while_telling;
      ++verdicts;
      if (check.shared_alert) {
        ++alerts;
        sending_until = std::chrono::steady_clock::now() + 50ms;
      }
    }
    void pass_counted() override {
      if (++passes == 2) model.switch_off();
    }
    void pass_abandoned() override {}
    bool still_telling() const override {
      return std::chrono::steady_clock::now() < sending_until;
    }
    void passes_counted(std::int64_t) override {}
    MonitorModel& model;
    std::chrono::steady_clock::time_point sending_until{};  // the engine's thread only
    // Read by the test's thread while the engine runs.
    std::atomic<int> told_while_telling{0};
    std::atomic<int> verdicts{0};
    std::atomic<int> alerts{0};
    std::atomic<int> passes{0};
  };
  for (const int parallel : {1, 8}) {
    MonitorModel model;
    for (int i = 1; i <= 20; ++i) model.add_row(i, EngineRig::url(i));
    SlowAlerts events(model);
    // Every third row down: each alerts, as a row up comes between them.
    MonitorEngine engine(
        model,
        std::make_unique<ScriptedChecks>([](const Text& url, int) {
          return std::stoi(url.substr(11)) % 3 == 0 ? kDown : Text(kStatusOk);
        }),
        events, events, [parallel] { return parallel; });
    model.switch_on();
    const auto began = std::chrono::steady_clock::now();
    engine.timer_fired();
    for (int i = 0; i < 1000 && (engine.running() || events.passes < 2); ++i) {
      std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(engine.stop(1s));
    EXPECT_EQ(events.passes, 2) << parallel;
    EXPECT_EQ(events.verdicts, 40) << parallel;
    EXPECT_EQ(events.alerts, 12) << parallel;
    EXPECT_EQ(events.told_while_telling, 0) << parallel;
    // Twelve alerts of 50 ms each, one after another.
    EXPECT_GE(std::chrono::steady_clock::now() - began, 12 * 50ms) << parallel;
  }
}

TEST(MonitorEngine, RowsAddedDuringAPassWaitForTheNextAndDeletedOnesAreNamedAsAsked) {
  MonitorModel* model = nullptr;
  EngineRig rig(4, [](const Text&, int) { return kDown; }, 4,
                [&model](std::uint64_t tag, const WebRequestArgs&) {
                  if (tag == 1) {
                    model->add_row(5, EngineRig::url(5));
                    model->remove_rows({1});  // gone before it is judged
                  }
                });
  model = &rig.model;
  const std::vector<std::string> lines = rig.run(2);
  const std::vector<std::string> expected = {
      "check 1 http://site1.test/ " + kDown + " ALERT", "check 2 http://site2.test/ " + kDown,
      "check 3 http://site3.test/ " + kDown, "check 4 http://site4.test/ " + kDown, "pass",
      "status bar 1",
      // The second pass: row 1 is gone, row 5 joins.
      "check 2 http://site2.test/ " + kDown, "check 3 http://site3.test/ " + kDown,
      "check 4 http://site4.test/ " + kDown, "check 5 http://site5.test/ " + kDown, "pass",
      "status bar 2"};
  EXPECT_EQ(lines, expected);
}

TEST(MonitorEngine, EachCheckTakesTheSettingsAtItsStartAndAsksForNoBody) {
  MonitorModel* model = nullptr;
  EngineRig rig(3, [](const Text&, int) { return Text(kStatusOk); }, 1,
                [&model](std::uint64_t tag, const WebRequestArgs&) {
                  if (tag == 1) model->set_settings({5, "changed body", "x@y.test"});
                });
  model = &rig.model;
  rig.model.set_settings({1, "first body", "a@b.test"});
  rig.run(1);
  const std::vector<WebRequestArgs> started = rig.checks->started();
  ASSERT_EQ(started.size(), 3u);
  EXPECT_EQ(started[0].method_index, 1);
  EXPECT_EQ(started[0].request_body, "first body");
  EXPECT_EQ(started[1].method_index, 5);
  EXPECT_EQ(started[1].request_body, "changed body");
  for (const WebRequestArgs& args : started) {
    EXPECT_TRUE(args.discard_body);
    EXPECT_EQ(args.timeout_seconds, kCheckTimeoutSeconds);
  }
}

TEST(MonitorEngine, CountersStopAtTheTopAndNeverWrap) {
  EngineRig rig(2, [](const Text&, int) { return kDown; }, 2);
  rig.model.set_counters({0, std::numeric_limits<int>::max() - 1, 0});
  rig.run(1);
  // switch_on started the pass count anew; the failure count kept its carried value.
  EXPECT_EQ(rig.model.counters().failure_count, std::numeric_limits<int>::max());
  EXPECT_EQ(alerted_rows(rig.recorder.lines()), std::vector<int>{});

  EngineRig passes(1, [](const Text&, int) { return Text(kStatusOk); }, 1);
  passes.model.switch_on();
  passes.model.set_counters({0, 0, std::numeric_limits<std::int64_t>::max() - 1});
  passes.recorder.passes_wanted = 3;
  passes.engine->timer_fired();
  ASSERT_TRUE(passes.recorder.wait_for_end());
  EXPECT_EQ(passes.model.counters().pass_count, std::numeric_limits<std::int64_t>::max());
}

TEST(MonitorEngine, ATimerEventDuringARunIsIgnoredAndNoneRunsWhileOff) {
  MonitorEngine* engine = nullptr;
  int fired_inside = 0;
  EngineRig rig(3, [](const Text&, int) { return Text(kStatusOk); }, 1,
                [&](std::uint64_t, const WebRequestArgs&) {
                  engine->timer_fired();
                  ++fired_inside;
                });
  engine = rig.engine.get();
  rig.run(2);
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(fired_inside, 6);  // two passes, no third run started by the events inside
  EXPECT_FALSE(rig.engine->running());

  // Off: a timer event starts nothing.
  rig.engine->timer_fired();
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(rig.checks->started().size(), 6u);
}

// Esc while a check hangs, side by side with others: the engine drops them and ends within
// the window's grace.
TEST(MonitorEngine, StopDropsTheChecksInFlightAndEndsAtOnce) {
  EngineRig rig(6, [](const Text&, int) { return Text(kStatusOk); }, 4);
  rig.checks->hang_when([](const Text& url) { return url == EngineRig::url(2); });
  rig.model.switch_on();
  rig.engine->timer_fired();
  for (int i = 0; i < 200 && rig.checks->started().size() < 6; ++i) std::this_thread::sleep_for(10ms);
  // Rows 3 to 6 finished and wait for the hanging row 2 to be judged first.
  ASSERT_EQ(rig.checks->started().size(), 6u);
  const auto before = std::chrono::steady_clock::now();
  EXPECT_TRUE(rig.engine->stop(200ms));
  EXPECT_LT(std::chrono::steady_clock::now() - before, 1s);
  EXPECT_EQ(rig.checks->drops(), 1);
  // Row 1 was judged; the rows after row 2 never were.
  EXPECT_EQ(rig.recorder.lines(), std::vector<std::string>{"check 1 http://site1.test/ 200 OK"});
}

TEST(MonitorEngine, AnIdleEngineStopsAtOnce) {
  EngineRig rig(1, [](const Text&, int) { return Text(kStatusOk); }, 1);
  EXPECT_TRUE(rig.engine->stop(200ms));
  EXPECT_TRUE(rig.recorder.lines().empty());
}

TEST(ParallelChecksSetting, OutOfRangeTakesTheNearestEnd) {
  EXPECT_EQ(clamp_parallel_checks(0), 1);
  EXPECT_EQ(clamp_parallel_checks(-5), 1);
  EXPECT_EQ(clamp_parallel_checks(16), 16);
  EXPECT_EQ(clamp_parallel_checks(65), 64);
}

}  // namespace
}  // namespace brimlow
