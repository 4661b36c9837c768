#include "monitor/monitor_loop.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "base/codepage.h"
#include "base/text_ops.h"
#include "tests/support/case_name.h"
#include "tests/support/fake_runtime.h"

namespace brimlow {
namespace {

using testing_support::FakeRuntime;

// A window with rows, monitoring switched on, and a loop whose request is scripted per
// address and whose alerts are recorded.
class MonitorLoopTest : public ::testing::Test {
 protected:
  struct Alert {
    Text url;
    Text status;
    bool operator==(const Alert&) const = default;
    friend void PrintTo(const Alert& alert, std::ostream* out) {
      *out << "{" << alert.url << ", " << alert.status << "}";
    }
  };

  MonitorLoopTest() { switch_on(); }

  void switch_on() { runtime.set_control_text(Control::按钮_监控, gbk(u"监控[点我关闭]")); }
  void switch_off() { runtime.set_control_text(Control::按钮_监控, gbk(u"监控[点我开启]")); }

  void add_rows(const std::vector<Text>& urls) {
    for (const Text& url : urls) add_row(url);
  }

  void add_row(const Text& url) {
    runtime.list_append_row(Control::超级列表框1);
    const int row = runtime.list_row_count(Control::超级列表框1) - 1;
    runtime.list_set_cell(Control::超级列表框1, row, 0, int_to_text(row + 1));
    runtime.list_set_cell(Control::超级列表框1, row, 1, url);
  }

  // One row per status, http://siteN.test/, whose request writes that status every time.
  std::vector<Text> add_sites(const std::vector<Text>& row_statuses) {
    std::vector<Text> urls;
    for (std::size_t i = 0; i < row_statuses.size(); ++i) {
      urls.push_back("http://site" + std::to_string(i + 1) + ".test/");
      statuses[urls.back()] = row_statuses[i];
    }
    add_rows(urls);
    return urls;
  }

  // Switches monitoring off from inside the request, as a click would arrive, once
  // `checks` requests have been made.
  void stop_after(int checks) { stop_after_checks = checks; }

  MonitorLoop make_loop() {
    return MonitorLoop(
        runtime, state,
        [this](const WebRequestArgs& args) {
          requests.push_back(args);
          if (on_request) on_request(args);
          auto found = statuses.find(args.url);
          if (found != statuses.end() && args.status_out != nullptr) *args.status_out = found->second;
          if (static_cast<int>(requests.size()) == stop_after_checks) switch_off();
          return Text("<html>body</html>");
        },
        [this](const Text& url, const Text& status) {
          alerts.push_back({url, status});
          if (on_alert) on_alert(url);
        });
  }

  FakeRuntime runtime;
  ProgramState state;
  std::map<Text, Text> statuses;  // address -> status its request writes
  std::function<void(const WebRequestArgs&)> on_request;
  // Runs while an alert is sent: the mail exchange pumps the window's events.
  std::function<void(const Text& url)> on_alert;
  std::vector<WebRequestArgs> requests;
  std::vector<Alert> alerts;
  int stop_after_checks = -1;
};

struct AlertRuleCase {
  const char* name;
  std::vector<Text> row_statuses;  // one per row, the same every pass
  int passes;
  std::vector<int> alerted_rows;  // 1-based, in order
};

class AlertRuleTest : public MonitorLoopTest, public ::testing::WithParamInterface<AlertRuleCase> {};

TEST_P(AlertRuleTest, OneSharedFailureCountDecidesTheAlerts) {
  const AlertRuleCase& c = GetParam();
  const std::vector<Text> urls = add_sites(c.row_statuses);
  stop_after(c.passes * static_cast<int>(urls.size()));

  MonitorLoop loop = make_loop();
  loop.timer_fired();

  std::vector<Alert> expected;
  for (int row : c.alerted_rows) expected.push_back({urls[row - 1], c.row_statuses[row - 1]});
  EXPECT_EQ(alerts, expected);
  EXPECT_EQ(state.pass_count, c.passes);
  EXPECT_EQ(runtime.status_part(1), int_to_text(c.passes));
  EXPECT_FALSE(loop.running());
}

const Text k500 = "500 Internal Server Error";
const Text kRefused = gbk(u"711 发送请求失败!");

INSTANTIATE_TEST_SUITE_P(
    Cases, AlertRuleTest,
    ::testing::Values(
        AlertRuleCase{"all up", {"200 OK", "200 OK", "200 OK"}, 3, {}},
        AlertRuleCase{"one down among ups alerts every pass", {"200 OK", k500, "200 OK"}, 3,
                      {2, 2, 2}},
        AlertRuleCase{"consecutive downs alert for the first only", {k500, kRefused, "200 OK"}, 2,
                      {1, 1}},
        AlertRuleCase{"all down alerts once", {k500, kRefused, k500}, 3, {1}},
        AlertRuleCase{"status text is compared byte for byte", {"200 ok", "200 OK"}, 2, {1, 1}},
        AlertRuleCase{"a redirect status is down", {"301 Moved Permanently"}, 2, {1}}),
    testing_support::CaseName());

struct CounterLimitCase {
  const char* name;
  int failures_before;
  std::int64_t passes_before;
  std::vector<Text> row_statuses;  // one per row, the same every pass
  int passes;
  std::size_t alerts;
  int failures_after;
  Text status_bar;  // what part 1 shows after the last pass
};

void PrintTo(const CounterLimitCase& c, std::ostream* out) { *out << c.name; }

class CounterLimitTest : public MonitorLoopTest,
                         public ::testing::WithParamInterface<CounterLimitCase> {};

// A row that fails at once runs checks as fast as the loop turns, for days: the counters
// reach their tops and must neither wrap (a wrapped failure count would count its way
// round to a second alert) nor show a wrapped pass count.
TEST_P(CounterLimitTest, CountersStopAtTheTopAndNeverWrap) {
  const CounterLimitCase& c = GetParam();
  const std::vector<Text> urls = add_sites(c.row_statuses);
  state.failure_count = c.failures_before;
  state.pass_count = c.passes_before;
  if (urls.empty()) {
    runtime.queue_event([this] { switch_off(); });  // after the first (empty) pass
  } else {
    stop_after(c.passes * static_cast<int>(urls.size()));
  }

  MonitorLoop loop = make_loop();
  loop.timer_fired();

  EXPECT_EQ(alerts.size(), c.alerts);
  EXPECT_EQ(state.failure_count, c.failures_after);
  EXPECT_EQ(runtime.status_part(1), c.status_bar);
}

constexpr int kMaxInt = std::numeric_limits<int>::max();
constexpr std::int64_t kMaxInt64 = std::numeric_limits<std::int64_t>::max();
const Text kNoScheme = gbk(u"701 解析URL地址失败!");  // "ftp://x" fails at once

INSTANTIATE_TEST_SUITE_P(
    Cases, CounterLimitTest,
    ::testing::Values(
        CounterLimitCase{"failures stop at the top", kMaxInt - 1, 0, {kNoScheme}, 3, 0, kMaxInt,
                         "3"},
        CounterLimitCase{"a success after the top still resets and re-arms the alert",
                         kMaxInt, 0, {kNoScheme, "200 OK", kNoScheme}, 2, 2, 1, "2"},
        CounterLimitCase{"passes go past 32 bits in full", 0, 2147483646, {"200 OK"}, 3, 0, 0,
                         "2147483649"},
        CounterLimitCase{"passes stop at the 64-bit top", 0, kMaxInt64 - 1, {"200 OK"}, 3, 0, 0,
                         "9223372036854775807"},
        CounterLimitCase{"an empty pass at the top", 0, kMaxInt64, {}, 1, 0, 0,
                         "9223372036854775807"}),
    testing_support::CaseName());

TEST_F(MonitorLoopTest, EachCheckReadsTheControlsAtThatMoment) {
  add_rows({"http://a.test/", "http://b.test/"});
  runtime.set_selection(Control::组合框1, 2);  // shown "PUT", index passed unchanged
  on_request = [this](const WebRequestArgs&) {
    // The user changes the method and the body while the first check runs.
    runtime.set_selection(Control::组合框1, 1);
    runtime.set_control_text(Control::编辑框_POST, "x=1");
  };
  stop_after(2);
  MonitorLoop loop = make_loop();
  loop.timer_fired();

  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].url, "http://a.test/");
  EXPECT_EQ(requests[0].method_index, 2);
  // The placeholder is the body, whatever the method.
  EXPECT_EQ(requests[0].request_body, gbk(u"POST专用"));
  EXPECT_EQ(requests[0].timeout_seconds, 3);
  EXPECT_EQ(requests[1].method_index, 1);
  EXPECT_EQ(requests[1].request_body, "x=1");
  // Nothing else is sent: no cookies, proxy, credentials or redirect switch.
  EXPECT_EQ(requests[1].cookies_in, nullptr);
  EXPECT_TRUE(requests[1].proxy.empty());
  EXPECT_TRUE(requests[1].server_user.empty());
  EXPECT_FALSE(requests[1].no_redirect);
}

// A check needs the status only: it asks for no body, so none is held in memory.
TEST_F(MonitorLoopTest, ChecksAskForNoBody) {
  add_rows({"http://a.test/"});
  stop_after(1);
  MonitorLoop loop = make_loop();
  loop.timer_fired();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_TRUE(requests[0].discard_body);
  EXPECT_EQ(requests[0].body_bytes_out, nullptr);
}

TEST_F(MonitorLoopTest, TheRequestPumpsTheWindowsEvents) {
  add_rows({"http://a.test/"});
  bool event_ran = false;
  runtime.queue_event([&] { event_ran = true; });
  on_request = [this](const WebRequestArgs&) {
    runtime.pump_pending_events();
  };
  stop_after(1);
  MonitorLoop loop = make_loop();
  loop.timer_fired();
  EXPECT_TRUE(event_ran);
}

TEST_F(MonitorLoopTest, RowsAddedDuringAPassAreCheckedFromTheNextPass) {
  add_rows({"http://a.test/", "http://b.test/"});
  on_request = [this](const WebRequestArgs& args) {
    if (requests.size() == 1) runtime.pump_pending_events();
  };
  runtime.queue_event([this] { add_row("http://c.test/"); });
  stop_after(5);
  MonitorLoop loop = make_loop();
  loop.timer_fired();

  std::vector<Text> urls;
  for (const WebRequestArgs& r : requests) urls.push_back(r.url);
  EXPECT_EQ(urls, (std::vector<Text>{"http://a.test/", "http://b.test/", "http://a.test/",
                                     "http://b.test/", "http://c.test/"}));
  EXPECT_EQ(state.pass_count, 2);
}

TEST_F(MonitorLoopTest, ATimerEventDuringARunIsIgnored) {
  add_rows({"http://a.test/", "http://b.test/"});
  MonitorLoop loop = make_loop();
  int nested_calls = 0;
  on_request = [&](const WebRequestArgs&) {
    ++nested_calls;
    EXPECT_TRUE(loop.running());
    loop.timer_fired();  // the periodic event falls due while the check waits
  };
  stop_after(4);
  loop.timer_fired();
  // Two passes of two rows: no nested run added requests of its own.
  EXPECT_EQ(requests.size(), 4u);
  EXPECT_EQ(nested_calls, 4);
  EXPECT_EQ(state.pass_count, 2);
}

TEST_F(MonitorLoopTest, SwitchingOffEndsTheRunAndTheUnfinishedPassIsNotCounted) {
  add_rows({"http://a.test/", "http://b.test/", "http://c.test/"});
  stop_after(5);  // the second check of the second pass
  MonitorLoop loop = make_loop();
  loop.timer_fired();
  EXPECT_EQ(requests.size(), 5u);
  EXPECT_EQ(state.pass_count, 1);
  EXPECT_EQ(runtime.status_part(1), "1");
  EXPECT_FALSE(loop.running());

  // Switched on again, the next timer event starts a new run from the first row.
  switch_on();
  state.pass_count = 0;
  stop_after(6);
  loop.timer_fired();
  ASSERT_EQ(requests.size(), 6u);
  EXPECT_EQ(requests[5].url, "http://a.test/");
}

TEST_F(MonitorLoopTest, SwitchedOffAndOnWithinOneCheckTheRunGoesOn) {
  add_rows({"http://a.test/", "http://b.test/"});
  on_request = [this](const WebRequestArgs&) {
    if (requests.size() == 1) {
      switch_off();
      switch_on();
    }
  };
  stop_after(4);
  MonitorLoop loop = make_loop();
  loop.timer_fired();
  EXPECT_EQ(requests.size(), 4u);
  EXPECT_EQ(state.pass_count, 2);
}

TEST_F(MonitorLoopTest, ACheckWithoutAStatusOfItsOwnFails) {
  add_rows({"http://up.test/", "http://silent.test/"});
  statuses["http://up.test/"] = "200 OK";  // silent.test writes no status at all
  stop_after(2);
  MonitorLoop loop = make_loop();
  loop.timer_fired();
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0].url, "http://silent.test/");
  EXPECT_EQ(alerts[0].status, "");
  EXPECT_EQ(state.failure_count, 1);
}

TEST_F(MonitorLoopTest, TheAlertReadsTheFailingRowAgain) {
  add_rows({"http://a.test/"});
  statuses["http://a.test/"] = k500;
  on_request = [this](const WebRequestArgs&) {
    // The user edits the row while the check runs; the alert names what the row holds now.
    runtime.list_set_cell(Control::超级列表框1, 0, 1, "http://edited.test/");
  };
  stop_after(1);
  MonitorLoop loop = make_loop();
  loop.timer_fired();
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0].url, "http://edited.test/");
  EXPECT_EQ(alerts[0].status, k500);
  EXPECT_EQ(state.current_row, 1);
}

TEST_F(MonitorLoopTest, RowsDeletedDuringTheCheckLeaveTheAlertNamingTheAddressAsked) {
  add_sites({k500, kStatusOk});
  on_request = [this](const WebRequestArgs& args) {
    if (args.url != "http://site1.test/") return;
    // Switched off, then the failing row deleted, while its check still waits: the row
    // position now holds the healthy site.
    switch_off();
    runtime.list_remove_rows(Control::超级列表框1, {0});
  };
  MonitorLoop loop = make_loop();
  loop.timer_fired();
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0].url, "http://site1.test/");
  EXPECT_EQ(alerts[0].status, k500);
}

// What the user does from inside the pump of a check or an alert: Delete works once
// monitoring is off, and the switch may go on again before the run notices.
enum class Step { kOff, kOn, kDeleteRow0, kDeleteRow1, kDeleteRows2And3, kEditRow0, kAddRow };
enum class During { kRequest, kAlert };

struct ListChangeCase {
  const char* name;
  During during;             // of the failing row's check
  std::vector<Step> steps;
  int requests;              // made before the test switches monitoring off
  std::vector<Text> requested;
  std::vector<Text> alerted;  // every alert carries the failing check's status
  std::int64_t passes;
};

void PrintTo(const ListChangeCase& c, std::ostream* out) { *out << c.name; }

class ListChangeTest : public MonitorLoopTest,
                       public ::testing::WithParamInterface<ListChangeCase> {
 protected:
  void play(Step step) {
    switch (step) {
      case Step::kOff: switch_off(); break;
      case Step::kOn: switch_on(); break;
      case Step::kDeleteRow0: runtime.list_remove_rows(Control::超级列表框1, {0}); break;
      case Step::kDeleteRow1: runtime.list_remove_rows(Control::超级列表框1, {1}); break;
      case Step::kDeleteRows2And3: runtime.list_remove_rows(Control::超级列表框1, {2, 3}); break;
      case Step::kEditRow0: runtime.list_set_cell(Control::超级列表框1, 0, 1, "http://e.test/"); break;
      case Step::kAddRow: add_row("http://new.test/"); break;
    }
  }
};

// Rows a, down, c, d: the list changes while the check of "down" or its alert waits. A pass
// never asks past the list's last row nor skips a row that is still there, and the alert
// names the row that was asked, as it reads now while it is still there.
TEST_P(ListChangeTest, APassFollowsTheRowsAndTheAlertNamesTheRowAsked) {
  const ListChangeCase& c = GetParam();
  const Text down = "http://down.test/";
  statuses = {{"http://a.test/", "200 OK"}, {down, k500}, {"http://c.test/", "200 OK"},
              {"http://d.test/", "200 OK"}, {"http://new.test/", "200 OK"}};
  add_rows({"http://a.test/", down, "http://c.test/", "http://d.test/"});
  bool played = false;
  const auto play_once = [&](const Text& url) {
    if (url != down || played) return;
    played = true;
    for (Step step : c.steps) play(step);
  };
  if (c.during == During::kRequest) {
    on_request = [&](const WebRequestArgs& args) { play_once(args.url); };
  } else {
    on_alert = play_once;
  }
  stop_after(c.requests);

  MonitorLoop loop = make_loop();
  loop.timer_fired();

  std::vector<Text> requested;
  for (const WebRequestArgs& r : requests) requested.push_back(r.url);
  EXPECT_EQ(requested, c.requested);
  std::vector<Alert> expected;
  for (const Text& url : c.alerted) expected.push_back({url, k500});
  EXPECT_EQ(alerts, expected);
  EXPECT_EQ(state.pass_count, c.passes);
  EXPECT_FALSE(loop.running());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ListChangeTest,
    ::testing::Values(
        ListChangeCase{"the alerting row deleted and switched on again during its alert",
                       During::kAlert, {Step::kOff, Step::kDeleteRow1, Step::kOn}, 7,
                       {"http://a.test/", "http://down.test/", "http://c.test/", "http://d.test/",
                        "http://a.test/", "http://c.test/", "http://d.test/"},
                       {"http://down.test/"}, 2},
        ListChangeCase{"the failing row deleted and a row added during its request",
                       During::kRequest, {Step::kOff, Step::kDeleteRow1, Step::kAddRow}, -1,
                       {"http://a.test/", "http://down.test/"}, {"http://down.test/"}, 0},
        ListChangeCase{"the alerting row deleted during its alert and left off",
                       During::kAlert, {Step::kOff, Step::kDeleteRow1}, -1,
                       {"http://a.test/", "http://down.test/"}, {"http://down.test/"}, 0},
        ListChangeCase{"a row before deleted: the alert names the same row and none is skipped",
                       During::kRequest, {Step::kOff, Step::kDeleteRow0, Step::kOn}, 4,
                       {"http://a.test/", "http://down.test/", "http://c.test/", "http://d.test/"},
                       {"http://down.test/"}, 1},
        ListChangeCase{"a row before deleted and the failing row edited: the edit shows",
                       During::kRequest,
                       {Step::kOff, Step::kDeleteRow0, Step::kEditRow0, Step::kOn}, 4,
                       {"http://a.test/", "http://down.test/", "http://c.test/", "http://d.test/"},
                       {"http://e.test/"}, 1},
        ListChangeCase{"the rows after deleted: the pass ends at the last row",
                       During::kRequest, {Step::kOff, Step::kDeleteRows2And3, Step::kOn}, 4,
                       {"http://a.test/", "http://down.test/", "http://a.test/",
                        "http://down.test/"},
                       {"http://down.test/", "http://down.test/"}, 2}),
    testing_support::CaseName());

// What the user opens from inside a check's pump: the click's handler shows a box (a
// message, or the Import dialog), whose own loop holds the window until it is answered.
enum class Box { kNone, kMessage, kFileDialog };

// One request as the site and the user play it: whether a box opens while it waits, and
// the status it ends with (a box held past the time-outs makes a healthy site fail).
struct Attempt {
  Box box;
  Text status;
};

struct BoxDuringCheckCase {
  const char* name;
  int rows;                        // http://siteN.test/, one pass over them
  int failures_before;
  std::vector<Attempt> attempts;   // one per request, in order
  std::vector<int> requested_rows;  // 1-based, in order
  std::vector<int> alerted_rows;    // 1-based; each alert carries its request's status
  int failures_after;
};

void PrintTo(const BoxDuringCheckCase& c, std::ostream* out) { *out << c.name; }

class BoxDuringCheckTest : public MonitorLoopTest,
                           public ::testing::WithParamInterface<BoxDuringCheckCase> {
 protected:
  // The box opens the way a click's handler opens it: dispatched by the request's pump.
  void open_box_inside(const WebRequestArgs& args, Box box) {
    if (box == Box::kNone) return;
    runtime.queue_event([this, box] {
      if (box == Box::kMessage) runtime.show_message(gbk(u"频率太短"));
      if (box == Box::kFileDialog) runtime.run_file_dialog(Control::通用对话框1);  // cancelled
    });
    runtime.pump_pending_events();
  }
};

TEST_P(BoxDuringCheckTest, ACheckFailedWhileABoxHeldTheWindowIsRepeatedAndTheRepeatCounts) {
  const BoxDuringCheckCase& c = GetParam();
  std::vector<Text> urls;
  for (int row = 1; row <= c.rows; ++row) {
    urls.push_back("http://site" + std::to_string(row) + ".test/");
  }
  add_rows(urls);
  state.failure_count = c.failures_before;
  on_request = [&](const WebRequestArgs& args) {
    const std::size_t index = requests.size() - 1;
    ASSERT_LT(index, c.attempts.size()) << "more requests than the case plays";
    open_box_inside(args, c.attempts[index].box);
    statuses[args.url] = c.attempts[index].status;
  };
  // The pass is over once every row had its final check: a switch-off then ends the run.
  stop_after(static_cast<int>(c.attempts.size()));

  MonitorLoop loop = make_loop();
  loop.timer_fired();

  std::vector<Text> requested;
  for (const WebRequestArgs& r : requests) requested.push_back(r.url);
  std::vector<Text> expected_requests;
  for (int row : c.requested_rows) expected_requests.push_back(urls[row - 1]);
  EXPECT_EQ(requested, expected_requests);
  // The alert names the row and the status of the check that counted: the last request
  // made for that row.
  std::vector<Alert> expected_alerts;
  for (int row : c.alerted_rows) {
    Text status;
    for (std::size_t i = 0; i < requests.size() && i < c.attempts.size(); ++i) {
      if (requests[i].url == urls[row - 1]) status = c.attempts[i].status;
    }
    expected_alerts.push_back({urls[row - 1], status});
  }
  EXPECT_EQ(alerts, expected_alerts);
  EXPECT_EQ(state.failure_count, c.failures_after);
  EXPECT_EQ(state.pass_count, 1);
}

const Text k711 = gbk(u"711 发送请求失败!");
const Text k712 = gbk(u"712 服务器未响应!");

INSTANTIATE_TEST_SUITE_P(
    Cases, BoxDuringCheckTest,
    ::testing::Values(
        BoxDuringCheckCase{"a box during a failed check and the repeat passes", 1, 0,
                           {{Box::kMessage, k711}, {Box::kNone, "200 OK"}}, {1, 1}, {}, 0},
        BoxDuringCheckCase{"the import dialog during a failed check and the repeat passes", 1, 0,
                           {{Box::kFileDialog, k711}, {Box::kNone, "200 OK"}}, {1, 1}, {}, 0},
        BoxDuringCheckCase{"a box during a failed check and the repeat fails too", 1, 0,
                           {{Box::kMessage, k711}, {Box::kNone, k500}}, {1, 1}, {1}, 1},
        BoxDuringCheckCase{"a box during the repeat as well: repeated again", 1, 0,
                           {{Box::kMessage, k711}, {Box::kFileDialog, k712},
                            {Box::kNone, "200 OK"}},
                           {1, 1, 1}, {}, 0},
        BoxDuringCheckCase{"a site already down counts its repeat once", 1, 1,
                           {{Box::kMessage, k711}, {Box::kNone, k711}}, {1, 1}, {}, 2},
        BoxDuringCheckCase{"a failed check without a box is not repeated", 1, 0,
                           {{Box::kNone, k711}}, {1}, {1}, 1},
        BoxDuringCheckCase{"a box during a check that passes repeats nothing", 1, 0,
                           {{Box::kMessage, "200 OK"}}, {1}, {}, 0},
        BoxDuringCheckCase{"a box during an earlier check leaves a later failure alone", 2, 0,
                           {{Box::kMessage, "200 OK"}, {Box::kNone, k500}}, {1, 2}, {2}, 1}),
    testing_support::CaseName());

// The user switches monitoring off while the box is open: the run stops after this check,
// which is neither repeated nor counted, and the unfinished pass is not counted either.
TEST_F(MonitorLoopTest, SwitchedOffWhileABoxHeldAFailedCheckNothingCounts) {
  add_rows({"http://a.test/", "http://b.test/"});
  statuses["http://a.test/"] = k711;
  runtime.on_message([this](const Text&) { switch_off(); });
  on_request = [this](const WebRequestArgs& args) {
    runtime.queue_event([this] { runtime.show_message(gbk(u"频率太短")); });
    runtime.pump_pending_events();
  };
  MonitorLoop loop = make_loop();
  loop.timer_fired();

  EXPECT_EQ(requests.size(), 1u);
  EXPECT_TRUE(alerts.empty());
  EXPECT_EQ(state.failure_count, 0);
  EXPECT_EQ(state.pass_count, 0);
  EXPECT_EQ(runtime.status_part(1), "");
  EXPECT_FALSE(loop.running());
}

// A check held by a box is asked again, but not once its row is gone: the user switched
// off, deleted it and switched on again before the box. Neither a repeat for the row now
// in its place nor an alert follows.
TEST_F(MonitorLoopTest, ACheckHeldByABoxIsNotRepeatedOnceItsRowIsDeleted) {
  add_rows({"http://a.test/", "http://b.test/"});
  statuses["http://a.test/"] = k711;
  statuses["http://b.test/"] = "200 OK";
  on_request = [this](const WebRequestArgs& args) {
    if (requests.size() != 1) return;
    runtime.queue_event([this] {
      switch_off();
      runtime.list_remove_rows(Control::超级列表框1, {0});
      switch_on();
      runtime.show_message(gbk(u"频率太短"));
    });
    runtime.pump_pending_events();
  };
  stop_after(2);
  MonitorLoop loop = make_loop();
  loop.timer_fired();

  std::vector<Text> requested;
  for (const WebRequestArgs& r : requests) requested.push_back(r.url);
  EXPECT_EQ(requested, (std::vector<Text>{"http://a.test/", "http://b.test/"}));
  EXPECT_TRUE(alerts.empty());
  EXPECT_EQ(state.failure_count, 0);
  EXPECT_EQ(state.pass_count, 1);
}

TEST_F(MonitorLoopTest, NoRunWhileMonitoringIsOff) {
  add_rows({"http://a.test/"});
  switch_off();
  MonitorLoop loop = make_loop();
  loop.timer_fired();
  EXPECT_TRUE(requests.empty());
  EXPECT_EQ(state.pass_count, 0);
}

// Records what the loop tells the notices, one line per event.
class RecordedEvents : public CheckEvents {
 public:
  void check_counted(const CountedCheck& check) override {
    std::string line = "check " + std::to_string(check.row_id) + " " + check.url + " " +
                       check.status + (check.shared_alert ? " alert" : "");
    if (check.details.peer_unreached) line += " unreached";
    for (const PeerCertificate& certificate : check.details.certificates) {
      line += " cert " + certificate.host;
    }
    lines.push_back(line);
  }
  void pass_counted() override { lines.push_back("pass"); }
  void pass_abandoned() override { lines.push_back("abandoned"); }
  void between_checks() override { lines.push_back("between"); }
  std::vector<std::string> lines;
};

class MonitorLoopEventsTest : public MonitorLoopTest {
 protected:
  MonitorLoop make_event_loop() {
    return MonitorLoop(
        runtime, state,
        [this](const WebRequestArgs& args) {
          requests.push_back(args);
          auto found = statuses.find(args.url);
          if (found != statuses.end()) *args.status_out = found->second;
          if (args.url == "http://gone.test/") args.details_out->peer_unreached = true;
          if (args.url == "https://tls.test/") {
            PeerCertificate certificate;
            certificate.host = "tls.test";
            args.details_out->certificates = {certificate};
          }
          if (static_cast<int>(requests.size()) == stop_after_checks) switch_off();
          return Text();
        },
        events);
  }
  RecordedEvents events;
};

TEST_F(MonitorLoopEventsTest, TheNoticesHearEveryCountedCheckWithItsDetailsAndTheSharedVerdict) {
  statuses = {{"https://tls.test/", "200 OK"}, {"http://down.test/", k500},
              {"http://gone.test/", kRefused}};
  add_rows({"https://tls.test/", "http://down.test/", "http://gone.test/"});
  stop_after(5);
  MonitorLoop loop = make_event_loop();
  loop.timer_fired();

  const std::vector<std::string> expected = {
      "between",
      "check 1 https://tls.test/ 200 OK cert tls.test", "between",
      "check 2 http://down.test/ " + k500 + " alert", "between",
      "check 3 http://gone.test/ " + kRefused + " unreached", "between",
      "pass",
      "check 1 https://tls.test/ 200 OK cert tls.test", "between",
      "check 2 http://down.test/ " + k500 + " alert", "between",
      // switched off inside the fifth check: that check counts, the pass ends unfinished
      "abandoned"};
  EXPECT_EQ(events.lines, expected);
  EXPECT_TRUE(alerts.empty());  // the notices decide the mail now
}

TEST_F(MonitorLoopEventsTest, ATimerEventWhileMonitoringIsOffStillSendsWhatWaits) {
  add_rows({"http://a.test/"});
  switch_off();
  MonitorLoop loop = make_event_loop();
  loop.timer_fired();
  EXPECT_TRUE(requests.empty());
  EXPECT_EQ(events.lines, std::vector<std::string>{"between"});
}

TEST_F(MonitorLoopEventsTest, OnlyTheRepeatOfACheckHeldByABoxReachesTheNotices) {
  statuses = {{"http://a.test/", "200 OK"}};
  add_rows({"http://a.test/"});
  int calls = 0;
  // The first request fails while a box holds the window; its repeat passes.
  on_request = nullptr;
  MonitorLoop loop(
      runtime, state,
      [&](const WebRequestArgs& args) {
        ++calls;
        if (calls == 1) {
          runtime.queue_event([this] { runtime.show_message(gbk(u"频率太短")); });
          runtime.pump_pending_events();
          *args.status_out = kRefused;
          args.details_out->peer_unreached = true;
        } else {
          *args.status_out = "200 OK";
          switch_off();
        }
        return Text();
      },
      events);
  loop.timer_fired();
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(events.lines,
            (std::vector<std::string>{"between", "check 1 http://a.test/ 200 OK", "between",
                                      "pass"}));
}

}  // namespace
}  // namespace brimlow
