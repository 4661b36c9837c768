// The main window's handlers against the recording runtime: placeholder rules, the
// interval box (normalisation, minimum, arrows, accepted keys), Add, the monitor switch and
// the Delete key on the list, also in the middle of a monitor run, and the box for a mail
// account file that cannot be used.

#include "shell/main_window_handlers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <ostream>
#include <set>
#include <thread>

#include "base/codepage.h"
#include "mail/mail_account_file.h"
#include "mail/smtp_client.h"
#include "monitor/alert_mail.h"
#include "monitor/mail_outbox.h"
#include "monitor/monitor_engine.h"
#include "notify/alert_log.h"
#include "platform/private_files.h"
#include "runtime/window_texts.h"
#include "tests/monitor/scripted_checks.h"
#include "tests/support/case_name.h"
#include "tests/support/fake_runtime.h"

namespace brimlow {
namespace {

using testing_support::CaseName;
using testing_support::FakeRuntime;

// Counts writes to each control, to show which handlers leave a box alone.
class CountingRuntime : public FakeRuntime {
 public:
  // Each write through the runtime interface is counted for its control before being passed on to
  // the fake. Setup text in the tests goes through the qualified FakeRuntime::set_control_text
  // call instead, so it is not counted, and the tally holds only what the handlers wrote.
  void set_control_text(Control control, const Text& text) override {
    ++writes[control];
    FakeRuntime::set_control_text(control, text);
  }
  // The tests read this with operator[], so a control that was never written reads as 0 instead of
  // being missing.
  std::map<Control, int> writes;
};

// Shared fixture: a counting runtime, program state and monitor model wired into one handler
// object whose callbacks only count their calls. The members are declared above `handlers` because
// it refers to them in its initializer, and members are built in declaration order.
class HandlersTest : public ::testing::Test {
 protected:
  CountingRuntime fake;
  ProgramState state;
  MonitorModel model;
  // Bumped by the first callback, which the timer tests show is what each timer_fired call
  // reaches.
  int timer_calls = 0;
  // Bumped by the second callback, which the switch tests show runs on every successful switch,
  // both on and off.
  int engine_wakes = 0;
  // The third entry of the callback set is left empty, so this handler object has no account check
  // at switch-on.
  MainWindowHandlers handlers{
      fake, state, model, {[this] { ++timer_calls; }, [this] { ++engine_wakes; }, {}}};

  // Reads through the getter, which the counting runtime does not override, so checking a box
  // never adds to its write count.
  Text text(Control box) { return fake.get_control_text(box); }
};

// --- Placeholder rules -----------------------------------------------------------------

struct PlaceholderCase {
  const char* name;
  Control box;
  Text typed;           // what the user leaves in the box after entering it
  Text after_entering;  // the box right after the focus entered
  Text after_leaving;
};

// Runs the fixture once per PlaceholderCase below, so each case starts from a fresh runtime, state
// and model.
class PlaceholderTest : public HandlersTest, public ::testing::WithParamInterface<PlaceholderCase> {};

// Traces one focus round trip: focus_entered must leave `after_entering`, the typed text stands in
// for the user's keys, and focus_left must leave `after_leaving`.
TEST_P(PlaceholderTest, EnterThenTypeThenLeave) {
  const PlaceholderCase& c = GetParam();
  handlers.focus_entered(c.box);
  EXPECT_EQ(text(c.box), c.after_entering);
  // Written past the counting override, as a user's keystrokes would be, so only the handlers' own
  // writes are counted.
  fake.FakeRuntime::set_control_text(c.box, c.typed);
  handlers.focus_left(c.box);
  EXPECT_EQ(text(c.box), c.after_leaving);
  // No case opens a message box, including the interval box left empty.
  EXPECT_TRUE(fake.messages().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Boxes, PlaceholderTest,
    ::testing::Values(
        PlaceholderCase{"address untouched", Control::编辑框_网址, "http://", "http://", gbk(u"网址")},
        PlaceholderCase{"address emptied stays empty", Control::编辑框_网址, "", "http://", ""},
        PlaceholderCase{"address typed", Control::编辑框_网址, "http://a.b/", "http://", "http://a.b/"},
        PlaceholderCase{"address differs in case", Control::编辑框_网址, "HTTP://", "http://", "HTTP://"},
        PlaceholderCase{"post left empty", Control::编辑框_POST, "", "", gbk(u"POST专用")},
        PlaceholderCase{"post typed", Control::编辑框_POST, "a=1", "", "a=1"},
        PlaceholderCase{"post blank is not empty", Control::编辑框_POST, " ", "", " "},
        PlaceholderCase{"mail left empty", Control::编辑框_邮箱, "", "", gbk(u"邮箱")},
        PlaceholderCase{"mail typed", Control::编辑框_邮箱, "a@b.c", "", "a@b.c"},
        PlaceholderCase{"interval left empty", Control::编辑框_频率, "", "", gbk(u"频率/s")},
        PlaceholderCase{"interval typed", Control::编辑框_频率, "30", "", "30"}),
    CaseName());

TEST_F(HandlersTest, EnteringABoxThatNoLongerShowsItsPlaceholderChangesNothing) {
  fake.FakeRuntime::set_control_text(Control::编辑框_网址, "http://x/");
  fake.FakeRuntime::set_control_text(Control::编辑框_邮箱, "a@b.c");
  handlers.focus_entered(Control::编辑框_网址);
  handlers.focus_entered(Control::编辑框_邮箱);
  EXPECT_EQ(text(Control::编辑框_网址), "http://x/");
  EXPECT_EQ(text(Control::编辑框_邮箱), "a@b.c");
  // Zero writes shows that focus_entered compares the current text before it writes, rather than
  // writing back the same text.
  EXPECT_EQ(fake.writes[Control::编辑框_网址], 0);
  EXPECT_EQ(fake.writes[Control::编辑框_邮箱], 0);
}

// --- Interval box on focus-out ----------------------------------------------------------

struct IntervalLeaveCase {
  const char* name;
  Text typed;
  Text expected;
  bool warns;  // "频率不能低于5！" shown
};

class IntervalLeaveTest : public HandlersTest,
                          public ::testing::WithParamInterface<IntervalLeaveCase> {};

// The expected texts follow one order: the text is first cut to its leading integer, then zero or
// no number gives the placeholder, and only then does a value below 5 become 5 with a warning.
TEST_P(IntervalLeaveTest, NormalisesThenPlaceholderThenMinimum) {
  const IntervalLeaveCase& c = GetParam();
  handlers.focus_entered(Control::编辑框_频率);
  fake.FakeRuntime::set_control_text(Control::编辑框_频率, c.typed);
  // Only this focus_left is under test; the entering before it just sets up the placeholder state
  // a real user would pass through.
  handlers.focus_left(Control::编辑框_频率);
  EXPECT_EQ(text(Control::编辑框_频率), c.expected);
  if (c.warns) {
    EXPECT_EQ(fake.messages(), std::vector<Text>{gbk(u"频率不能低于5！")});
  } else {
    EXPECT_TRUE(fake.messages().empty());
  }
}

// For example, "12-3" keeps its leading 12, and "１２" in full-width digits reads as 12. "0", "000",
// "-" and "-0" count as no interval and get the placeholder with no warning, while "-7" is a
// number below the minimum and becomes 5 with the warning. Values past 2147483647 stop at that
// value, and "-99999999999" ends at 5 with the warning like the other negatives.
INSTANTIATE_TEST_SUITE_P(
    Texts, IntervalLeaveTest,
    ::testing::Values(
        IntervalLeaveCase{"plain", "10", "10", false},
        IntervalLeaveCase{"minimum itself", "5", "5", false},
        IntervalLeaveCase{"leading zeros", "007", "7", false},
        IntervalLeaveCase{"plus sign", "+30", "30", false},
        IntervalLeaveCase{"leading blanks", "  12", "12", false},
        IntervalLeaveCase{"trailing junk", "12-3", "12", false},
        IntervalLeaveCase{"full-width digits", gbk(u"１２"), "12", false},
        IntervalLeaveCase{"below minimum", "3", "5", true},
        IntervalLeaveCase{"four", "4", "5", true},
        IntervalLeaveCase{"negative", "-7", "5", true},
        IntervalLeaveCase{"zero", "0", gbk(u"频率/s"), false},
        IntervalLeaveCase{"zeros", "000", gbk(u"频率/s"), false},
        IntervalLeaveCase{"minus only", "-", gbk(u"频率/s"), false},
        IntervalLeaveCase{"minus zero", "-0", gbk(u"频率/s"), false},
        IntervalLeaveCase{"empty", "", gbk(u"频率/s"), false},
        IntervalLeaveCase{"int32 max", "2147483647", "2147483647", false},
        IntervalLeaveCase{"above int32", "2147483648", "2147483647", false},
        IntervalLeaveCase{"far above int32", "99999999999999999999999", "2147483647", false},
        IntervalLeaveCase{"below int32", "-99999999999", "5", true}),
    CaseName());

// No focus_entered comes first, so leaving is handled even without a matching enter. "30" is left
// alone on both calls; only "030", whose normalised form differs, is written once, as "30".
TEST_F(HandlersTest, IntervalIsRewrittenOnlyWhenNormalisingChangesIt) {
  fake.FakeRuntime::set_control_text(Control::编辑框_频率, "30");
  handlers.focus_left(Control::编辑框_频率);
  EXPECT_EQ(fake.writes[Control::编辑框_频率], 0);
  handlers.focus_left(Control::编辑框_频率);
  EXPECT_EQ(fake.writes[Control::编辑框_频率], 0);

  fake.FakeRuntime::set_control_text(Control::编辑框_频率, "030");
  handlers.focus_left(Control::编辑框_频率);
  EXPECT_EQ(fake.writes[Control::编辑框_频率], 1);
  EXPECT_EQ(text(Control::编辑框_频率), "30");
}

// The keystroke filter lets through only ASCII digits and the minus sign. Full-width digits are
// refused while typing, although focus-out normalisation reads them when they arrive some other
// way, as the "full-width digits" case above shows.
TEST(IntervalBoxAccepts, DigitsAndMinusOnly) {
  for (char32_t c = U'0'; c <= U'9'; ++c) EXPECT_TRUE(interval_box_accepts(c));
  EXPECT_TRUE(interval_box_accepts(U'-'));
  for (char32_t c : {U'a', U'Z', U'+', U'.', U' ', U'/', U':', U'０', U'１', U'频'}) {
    // The cast makes a failing code point print as a number.
    EXPECT_FALSE(interval_box_accepts(c)) << static_cast<unsigned>(c);
  }
}

// --- Arrows -----------------------------------------------------------------------------

struct ArrowCase {
  const char* name;
  Text before;
  bool up;
  Text after;
};

class ArrowTest : public HandlersTest, public ::testing::WithParamInterface<ArrowCase> {};

// Inside 5..60 an arrow steps by one, and at the edges it wraps: 60 up gives 5, and 5 down gives
// 60. Any other content, such as 3, 61, 1000, a negative, the placeholder or empty text, jumps to
// 5 on up and to 60 on down. "12-5" reads its leading 12, so up gives 13.
TEST_P(ArrowTest, StepsWithinFiveToSixtyAndWraps) {
  const ArrowCase& c = GetParam();
  fake.FakeRuntime::set_control_text(Control::编辑框_频率, c.before);
  handlers.interval_arrow_clicked(c.up);
  EXPECT_EQ(text(Control::编辑框_频率), c.after);
  // The arrows never show a warning box, even when the box held a value below the minimum.
  EXPECT_TRUE(fake.messages().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Clicks, ArrowTest,
    ::testing::Values(ArrowCase{"up in range", "10", true, "11"},
                      ArrowCase{"down in range", "10", false, "9"},
                      ArrowCase{"up to the top", "59", true, "60"},
                      ArrowCase{"up past the top wraps", "60", true, "5"},
                      ArrowCase{"down to the bottom", "6", false, "5"},
                      ArrowCase{"down past the bottom wraps", "5", false, "60"},
                      ArrowCase{"up from four", "4", true, "5"},
                      ArrowCase{"up from three", "3", true, "5"},
                      ArrowCase{"down from sixty-one", "61", false, "60"},
                      ArrowCase{"down from far above", "1000", false, "60"},
                      ArrowCase{"up from far above", "1000", true, "5"},
                      ArrowCase{"up on the placeholder", gbk(u"频率/s"), true, "5"},
                      ArrowCase{"down on the placeholder", gbk(u"频率/s"), false, "60"},
                      ArrowCase{"up on empty", "", true, "5"},
                      ArrowCase{"down on negative", "-20", false, "60"},
                      ArrowCase{"up on huge", "99999999999999999999999", true, "5"},
                      ArrowCase{"down on most negative", "-99999999999999999999999", false, "60"},
                      ArrowCase{"leading integer only", "12-5", true, "13"}),
    CaseName());

// --- Add --------------------------------------------------------------------------------

TEST_F(HandlersTest, AddOnThePlaceholderShowsTheMessageAndAddsNothing) {
  // Nothing was written to the address box first. Add refuses with the message and its sample
  // address, and adds no row.
  handlers.add_url_clicked();
  EXPECT_EQ(fake.messages(),
            std::vector<Text>{gbk(u"请输入正确网址，带http(?s)://，例子：") + "http://www.example.com/"});
  EXPECT_EQ(fake.list_row_count(Control::超级列表框1), 0);
}

// Add checks nothing more. An explicitly emptied box, an ftp address and GBK bytes are all
// appended as they stand, and the number column counts 1, 2, 3, 4 in the order the rows were
// added.
TEST_F(HandlersTest, AddAppendsWhateverTheBoxHoldsNumberedOnward) {
  const Text gbk_address = "http://" + gbk(u"中文") + ".cn/";
  for (const Text& address : {Text("http://a.example/"), Text(), Text("ftp://x"), gbk_address}) {
    fake.FakeRuntime::set_control_text(Control::编辑框_网址, address);
    handlers.add_url_clicked();
  }
  EXPECT_TRUE(fake.messages().empty());
  EXPECT_EQ(fake.list_column(0), (TextArray{"1", "2", "3", "4"}));
  EXPECT_EQ(fake.list_column(1), (TextArray{"http://a.example/", "", "ftp://x", gbk_address}));
}

// Matches the "address untouched" placeholder case: entering and leaving without typing puts the
// placeholder back, so Add then refuses.
TEST_F(HandlersTest, AddAfterLeavingAnUntouchedAddressBoxShowsTheMessage) {
  // A click moves the focus to the button first, so the box shows its placeholder again.
  handlers.focus_entered(Control::编辑框_网址);
  handlers.focus_left(Control::编辑框_网址);
  handlers.add_url_clicked();
  // Exactly one message is shown, and the empty list is untouched.
  EXPECT_EQ(fake.messages().size(), 1u);
  EXPECT_EQ(fake.list_row_count(Control::超级列表框1), 0);
}

// --- Monitor switch ---------------------------------------------------------------------

class SwitchTest : public HandlersTest {
 protected:
  // These are the button captions while off and while on. The tests compare whole texts, so a
  // change to the program's wording must be made here too.
  const Text kOff = gbk(u"监控[点我开启]");
  const Text kOn = gbk(u"监控[点我关闭]");
  const Text kNoInterval = gbk(u"请先输入监控频率，单位为秒！");
  const Text kNoRows = gbk(u"请先添加网址，在开启监控！");

  void add_rows(int n) {
    for (int i = 0; i < n; ++i) {
      fake.FakeRuntime::set_control_text(Control::编辑框_网址, "http://h" + std::to_string(i) + "/");
      handlers.add_url_clicked();
    }
  }
  void set_interval(const Text& t) { fake.FakeRuntime::set_control_text(Control::编辑框_频率, t); }
  // The period is in milliseconds, and 0 while the timer is not set.
  int period() { return fake.get_timer_period(Control::时钟_监控); }
  Text caption() { return text(Control::按钮_监控); }
};

// An interval of "10" gives a period of 10 × 1000 = 10000 ms. The pass count of 7 is reset to 0,
// but status bar part 1 still shows "7".
TEST_F(SwitchTest, OnWithIntervalAndRowsSetsPeriodCaptionAndResetsPassCount) {
  add_rows(2);
  set_interval("10");
  // The third value is the one read back as pass_count below.
  model.set_counters({0, 0, 7});
  fake.status_set_part_text(Control::状态条1, 1, "7");
  handlers.toggle_monitor_clicked();
  EXPECT_EQ(caption(), kOn);
  EXPECT_TRUE(model.monitoring_on());
  EXPECT_EQ(engine_wakes, 1);
  EXPECT_EQ(period(), 10000);
  EXPECT_EQ(model.counters().pass_count, 0);
  EXPECT_EQ(fake.status_part(1), "7");  // the bar keeps its number until the next pass ends
  EXPECT_TRUE(fake.messages().empty());
  EXPECT_EQ(timer_calls, 0);  // the first pass waits for the first period

  // Switching off wakes the engine again, sets the period to 0 and stops the timer.
  handlers.toggle_monitor_clicked();
  EXPECT_EQ(caption(), kOff);
  EXPECT_FALSE(model.monitoring_on());
  EXPECT_EQ(engine_wakes, 2);
  EXPECT_EQ(period(), 0);
  EXPECT_FALSE(fake.timer_running());

  // Off and on again with the same interval restarts the timer.
  handlers.toggle_monitor_clicked();
  EXPECT_EQ(period(), 10000);
  // Both switch-ons are counted as restarts, so the timer is started anew even when the period has
  // not changed.
  EXPECT_EQ(fake.timer_restarts(), 2);
}

// With a row but no interval, the click only shows the interval message: the caption stays off and
// no period is set.
TEST_F(SwitchTest, OnWithoutIntervalShowsMessageAndStaysOff) {
  add_rows(1);
  handlers.toggle_monitor_clicked();
  EXPECT_EQ(fake.messages(), std::vector<Text>{kNoInterval});
  EXPECT_EQ(caption(), kOff);
  EXPECT_EQ(period(), 0);
}

// With an interval but no rows, the click shows the list message and leaves everything as it was,
// including the pass count of 3. This shows the counters are reset only after both checks pass.
TEST_F(SwitchTest, OnWithEmptyListShowsMessageAndStaysOff) {
  set_interval("10");
  model.set_counters({0, 0, 3});
  handlers.toggle_monitor_clicked();
  EXPECT_EQ(fake.messages(), std::vector<Text>{kNoRows});
  EXPECT_EQ(caption(), kOff);
  EXPECT_EQ(period(), 0);
  EXPECT_EQ(model.counters().pass_count, 3);
  EXPECT_FALSE(model.monitoring_on());
}

// With neither an interval nor rows, only the interval message appears. The interval is checked
// first and the click stops at the first failure.
TEST_F(SwitchTest, IntervalTestComesBeforeTheListTest) {
  handlers.toggle_monitor_clicked();
  EXPECT_EQ(fake.messages(), std::vector<Text>{kNoInterval});
}

// Switching off needs an interval in the box too. With the placeholder back in the box, the off
// click is refused, and the 30 s timer keeps running.
TEST_F(SwitchTest, OffWithoutIntervalShowsMessageAndMonitoringGoesOn) {
  add_rows(1);
  set_interval("30");
  handlers.toggle_monitor_clicked();
  set_interval(gbk(u"频率/s"));
  handlers.toggle_monitor_clicked();
  EXPECT_EQ(fake.messages(), std::vector<Text>{kNoInterval});
  EXPECT_EQ(caption(), kOn);
  EXPECT_EQ(period(), 30000);
  EXPECT_TRUE(fake.timer_running());
}

// The period is read only at switch-on. Typing "40" while on changes nothing until an off and on
// pair picks it up.
TEST_F(SwitchTest, ChangingTheIntervalWhileOnChangesNothingUntilSwitchedAgain) {
  add_rows(1);
  set_interval("30");
  handlers.toggle_monitor_clicked();
  set_interval("40");
  EXPECT_EQ(period(), 30000);
  handlers.toggle_monitor_clicked();
  handlers.toggle_monitor_clicked();
  EXPECT_EQ(period(), 40000);
}

struct PeriodCase {
  const char* name;
  Text interval;
  int period;
};

class PeriodTest : public SwitchTest, public ::testing::WithParamInterface<PeriodCase> {};

// timer_period_for_interval is checked on its own and through the switch. Each result is the
// seconds times 1000, stopped at 2147483647. Switching on still succeeds with the stopped value,
// as the "on" caption shows.
TEST_P(PeriodTest, IntervalTimesThousandWithinTheTimersRange) {
  const PeriodCase& c = GetParam();
  EXPECT_EQ(timer_period_for_interval(c.interval), c.period);
  add_rows(1);
  set_interval(c.interval);
  handlers.toggle_monitor_clicked();
  EXPECT_EQ(period(), c.period);
  EXPECT_EQ(caption(), kOn);
}

// For example, "2147483" gives 2147483000 ms, which fits. "-3000000" gives -3000000000, also
// outside int32, and likewise ends at the largest period rather than at a negative one.
INSTANTIATE_TEST_SUITE_P(
    Intervals, PeriodTest,
    ::testing::Values(
        PeriodCase{"ten", "10", 10000},
        PeriodCase{"five", "5", 5000},
        PeriodCase{"leading blanks", " 60", 60000},
        PeriodCase{"full-width digits", gbk(u"１０"), 10000},
        PeriodCase{"largest that fits", "2147483", 2147483000},
        // The low 32 bits of 2147484000 are negative: the timer would never run.
        PeriodCase{"just beyond int32", "2147484", 2147483647},
        // 4294968000 wraps to 704 ms: a check storm instead of a check every 50 days.
        PeriodCase{"wraps to short", "4294968", 2147483647},
        // 4294967000 wraps to -1296: stopped while the caption says on.
        PeriodCase{"wraps to negative", "4294967", 2147483647},
        PeriodCase{"int32 max seconds", "2147483647", 2147483647},
        PeriodCase{"beyond int64", "99999999999999999999999", 2147483647},
        PeriodCase{"negative beyond int32", "-3000000", 2147483647}),
    CaseName());

// --- Delete key on the list ------------------------------------------------------------

struct DeleteCase {
  const char* name;
  int rows;                  // rows "h0" ... added with Add
  std::set<int> selected;    // 0-based
  TextArray addresses_left;  // column 1 afterwards
};

class DeleteTest : public SwitchTest, public ::testing::WithParamInterface<DeleteCase> {};

// The rows are named "h0"... with no scheme, relying on Add taking any text. After Delete, the
// numbers are rebuilt as 1..n, the selection is cleared, and any non-empty selection reaches the
// list as a single removal.
TEST_P(DeleteTest, RemovesTheSelectedRowsAndNumbersTheRestAsAddDoes) {
  const DeleteCase& c = GetParam();
  for (int i = 0; i < c.rows; ++i) {
    fake.FakeRuntime::set_control_text(Control::编辑框_网址, "h" + std::to_string(i));
    handlers.add_url_clicked();
  }
  fake.select_rows(c.selected);
  handlers.delete_pressed();
  EXPECT_EQ(fake.list_column(1), c.addresses_left);
  TextArray numbers;
  for (std::size_t i = 1; i <= c.addresses_left.size(); ++i) numbers.push_back(std::to_string(i));
  EXPECT_EQ(fake.list_column(0), numbers);
  EXPECT_TRUE(fake.messages().empty());
  // Nothing stays selected, including when nothing was selected to begin with.
  EXPECT_TRUE(fake.list_selected_rows(Control::超级列表框1).empty());
  // With nothing selected the list is not even touched.
  EXPECT_EQ(fake.row_removals().size(), c.selected.empty() ? 0u : 1u);
}

// For example, with rows h0..h5 and rows 0, 2 and 5 selected, h1, h3 and h4 are left and numbered
// 1, 2, 3.
INSTANTIATE_TEST_SUITE_P(
    Selections, DeleteTest,
    ::testing::Values(
        DeleteCase{"one in the middle", 4, {1}, {"h0", "h2", "h3"}},
        DeleteCase{"first", 3, {0}, {"h1", "h2"}},
        DeleteCase{"last", 3, {2}, {"h0", "h1"}},
        DeleteCase{"several apart", 6, {0, 2, 5}, {"h1", "h3", "h4"}},
        DeleteCase{"several together", 5, {1, 2, 3}, {"h0", "h4"}},
        DeleteCase{"none selected", 3, {}, {"h0", "h1", "h2"}},
        DeleteCase{"all", 3, {0, 1, 2}, {}},
        DeleteCase{"the only row", 1, {0}, {}}),
    CaseName());

// While monitoring is on, Delete is refused with a message and the list, numbers, caption and
// period are all left as they were.
TEST_F(SwitchTest, DeleteWhileMonitoringSaysSoAndRemovesNothing) {
  add_rows(3);
  set_interval("10");
  handlers.toggle_monitor_clicked();
  ASSERT_EQ(caption(), kOn);
  // The refused Delete keeps this selection, so the Delete after switching off works on rows 0 and
  // 2.
  fake.select_rows({0, 2});
  handlers.delete_pressed();
  EXPECT_EQ(fake.messages(), std::vector<Text>{gbk(u"请先关闭监控，再删除网址！")});
  EXPECT_TRUE(fake.row_removals().empty());
  EXPECT_EQ(fake.list_column(1), (TextArray{"http://h0/", "http://h1/", "http://h2/"}));
  EXPECT_EQ(fake.list_column(0), (TextArray{"1", "2", "3"}));
  EXPECT_EQ(caption(), kOn);
  EXPECT_EQ(period(), 10000);

  // Switched off, the same selection goes.
  handlers.toggle_monitor_clicked();
  handlers.delete_pressed();
  // Still one message: the second Delete, made while off, shows none.
  EXPECT_EQ(fake.messages().size(), 1u);
  EXPECT_EQ(fake.list_column(1), (TextArray{"http://h1/"}));
  EXPECT_EQ(fake.list_column(0), (TextArray{"1"}));
  // The engine's rows went with them.
  ASSERT_EQ(model.row_count(), 1u);
  // The model follows the list, so only the surviving address is left in it.
  EXPECT_EQ(model.row_from(0)->url, "http://h1/");
}

// The method, the body and the mailbox reach the model as they change, written texts too
// (a placeholder coming back raises no change event of its own).
TEST_F(SwitchTest, WhatTheChecksAndAlertsTakeReachesTheModelAsItChanges) {
  // The combobox selection index is what reaches the model as method_index.
  fake.set_selection(Control::组合框1, 3);
  fake.FakeRuntime::set_control_text(Control::编辑框_POST, "a=1");
  fake.FakeRuntime::set_control_text(Control::编辑框_邮箱, "ops@site.test");
  // A single change event copies all three boxes into the model at once.
  handlers.check_settings_changed();
  CheckSettings settings = model.settings();
  EXPECT_EQ(settings.method_index, 3);
  EXPECT_EQ(settings.request_body, "a=1");
  EXPECT_EQ(settings.mailbox, "ops@site.test");

  fake.FakeRuntime::set_control_text(Control::编辑框_邮箱, "");
  // The emptied mail box gets its placeholder back on leaving, and the model is updated from that
  // same focus-out.
  handlers.focus_left(Control::编辑框_邮箱);
  EXPECT_EQ(model.settings().mailbox, text(Control::编辑框_邮箱));
  EXPECT_NE(model.settings().mailbox, "");  // the placeholder, as the box shows it

  add_rows(1);
  set_interval("10");
  fake.FakeRuntime::set_control_text(Control::编辑框_POST, "b=2");
  handlers.toggle_monitor_clicked();  // switching on takes the boxes as they stand
  // The body typed just before switching on reaches the model without a change event, as the
  // comment above says.
  EXPECT_EQ(model.settings().request_body, "b=2");
}

// With nothing selected, Delete stays silent even while monitoring. The empty selection is handled
// before the monitoring check.
TEST_F(SwitchTest, DeleteWithNothingSelectedWhileMonitoringShowsNothing) {
  add_rows(2);
  set_interval("10");
  handlers.toggle_monitor_clicked();
  handlers.delete_pressed();
  EXPECT_TRUE(fake.messages().empty());
  EXPECT_EQ(fake.list_row_count(Control::超级列表框1), 2);
}

// The rows that stay are written back with the bytes they were imported with, also bytes
// that are no GBK at all; the removed ones are gone from the file.
TEST_F(HandlersTest, TheListFileWrittenAtCloseLacksTheDeletedRows) {
  testing_support::TempDir dir;
  const Text path = dir.file("list.txt");
  ASSERT_TRUE(testing_support::write_whole_file(
      path, "\xFF\xFE,http://gone/,\x80\xA1" "b,\xD6\xD0,http://gone-too/,\xA1"));
  // The fake's file dialog will answer with this path, so import_clicked reads this file.
  fake.answer_dialog_confirm(path);
  handlers.import_clicked();
  ASSERT_EQ(fake.list_row_count(Control::超级列表框1), 6);
  fake.select_rows({1, 4});
  handlers.delete_pressed();
  EXPECT_EQ(fake.list_column(0), (TextArray{"1", "2", "3", "4"}));

  // Closing the window writes the remaining rows back to the imported path, separated by commas,
  // with each row's bytes unchanged.
  handlers.window_destroying();
  EXPECT_EQ(testing_support::read_whole_file(path),
            bytes_from_text("\xFF\xFE,\x80\xA1" "b,\xD6\xD0,\xA1"));
}

// --- A mail account file that cannot be used, at switch-on --------------------------------

struct AccountAtSwitchOnCase {
  const char* name;
  const char* file;    // nullptr: no account file (the built-in account)
  const char* reason;  // nullptr: no box, no log line; else in the box and in the log
};

// The real alert mailer checks the account, with its log in a scratch folder.
class AccountAtSwitchOnTest : public SwitchTest,
                              public ::testing::WithParamInterface<AccountAtSwitchOnCase> {
 protected:
  // This is the fallback account used when no account file exists. The "no file" case shows that
  // using it raises no box and no log line.
  static MailAccount built_in() {
    MailAccount account;
    account.host = "127.0.0.1";
    account.port = 25;
    account.sender = "alerts@brimlow.local";
    account.xor_constant = 90;
    return account;
  }
  std::string account_file() const { return dir.file("mail.conf"); }
  // The log sits in a subfolder of the scratch folder, so each test reads only its own log lines.
  std::string log_file() const { return dir.file("state/brimlow.log"); }
  std::string log_text() const {
    std::ifstream in(log_file(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // `dir` and `connection` are declared before `mailer` because its initializer calls
  // account_file() and log_file(), which read `dir`.
  testing_support::TempDir dir;
  SmtpConnection connection;
  AlertMailer mailer{mailbox_in(fake), connection,
                     MailAccountSource(built_in(), {account_file()}, {}), AlertLog(log_file())};
  // The answer comes from the mail's thread and is posted to the window.
  MailOutbox outbox;
  // This handler object has no timer or wake callbacks. Its account check posts work to the
  // outbox, which runs mailer.check_account off the window thread and passes the result to
  // `answer`; the stop token is not used.
  MainWindowHandlers checked{fake, state, model, {},
                             [this](MainWindowHandlers::AccountAnswer answer) {
                               outbox.post([this, answer](std::stop_token) {
                                 answer(mailer.check_account());
                               });
                             }};
  // Lets the background answer arrive and the window show it.
  void settle() {
    ASSERT_TRUE(outbox.wait_idle(std::chrono::seconds(10)));
    fake.pump_pending_events();
  }
};

TEST_P(AccountAtSwitchOnTest, AnUnusableFileIsShownInABoxAndLoggedAndMonitoringStarts) {
  const AccountAtSwitchOnCase& c = GetParam();
  if (c.file != nullptr) {
    const std::string failure = write_private_file(
        account_file(), std::string("host = smtp.example.org\nport = 465\ntls = tls\n"
                                    "sender = me@example.org\n") + c.file);
    ASSERT_EQ(failure, "");
  }
  add_rows(1);
  set_interval("10");
  // Monitoring is on as soon as the click returns, before the background check has answered, so a
  // broken file never keeps monitoring off.
  checked.toggle_monitor_clicked();
  EXPECT_EQ(caption(), kOn);
  EXPECT_EQ(period(), 10000);
  settle();
  if (c.reason == nullptr) {
    EXPECT_TRUE(fake.messages().empty());
    EXPECT_EQ(log_text(), "");
    return;
  }
  ASSERT_EQ(fake.messages().size(), 1u);
  const Text& box = fake.messages()[0];
  // rfind with start position 0 tests that the box text begins with the "unusable" text.
  EXPECT_EQ(box.rfind(gbk(window_text::kAccountFileUnusable), 0), 0u) << box;
  EXPECT_NE(box.find(account_file()), Text::npos) << box;
  EXPECT_NE(box.find(c.reason), Text::npos) << box;
  EXPECT_NE(box.find(gbk(window_text::kAccountFileMonitoringGoesOn)), Text::npos) << box;

  const std::string log = log_text();
  EXPECT_NE(log.find("monitoring switched on, but no alert can be sent: mail account file " +
                     account_file()),
            std::string::npos)
      << log;
  EXPECT_NE(log.find(c.reason), std::string::npos) << log;
  // Exactly one newline: each report is a single log line.
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;

  // Switched off and on again: told again, as the file is still broken.
  checked.toggle_monitor_clicked();
  checked.toggle_monitor_clicked();
  settle();
  EXPECT_EQ(fake.messages().size(), 2u);
}

// "exit 4" and "echo pw" mean the same to both systems' shells.
INSTANTIATE_TEST_SUITE_P(
    Files, AccountAtSwitchOnTest,
    ::testing::Values(
        AccountAtSwitchOnCase{"no file", nullptr, nullptr},
        AccountAtSwitchOnCase{"good file", "password = pw\n", nullptr},
        AccountAtSwitchOnCase{"good command", "password_command = echo pw\n", nullptr},
        AccountAtSwitchOnCase{"misspelt key", "pasword = pw\n", "line 5: unknown key 'pasword'"},
        AccountAtSwitchOnCase{"no password", "", "no 'password' or 'password_command' line"},
        AccountAtSwitchOnCase{"failing command", "password_command = exit 4\n", "status 4"}),
    CaseName());

// --- Delete during a run -----------------------------------------------------------------

// The real engine behind the handlers, its checks scripted: while the check of the failing
// row is on the wire, the user switches off and deletes that row (and may add another or
// switch on again). The check in progress still counts and its alert names the address
// asked; nothing later is asked, and no empty address ever is.
struct DeleteDuringRunCase {
  const char* name;
  bool add_an_address;
  bool switch_back_on;
};

// Lets gtest print the case by its name in failure messages instead of as raw bytes.
void PrintTo(const DeleteDuringRunCase& c, std::ostream* out) { *out << c.name; }

class DeleteDuringRunTest : public SwitchTest,
                            public ::testing::WithParamInterface<DeleteDuringRunCase> {
 protected:
  // Notes the alerts and tells the test when the run has ended.
  struct Heard final : CheckEvents, EngineListener {
    // Called from the engine's side, hence the lock. Only checks that carry a shared alert are
    // recorded, by the address they asked.
    void check_counted(const CountedCheck& check) override {
      const std::lock_guard lock(mutex);
      if (check.shared_alert) alerted.push_back(check.url);
    }
    void pass_counted() override {}
    // The flag and the notify together let the test wait for the end of the run without a race.
    void pass_abandoned() override {
      const std::lock_guard lock(mutex);
      abandoned = true;
      ended.notify_all();
    }
    void passes_counted(std::int64_t) override {}
    std::mutex mutex;
    std::condition_variable ended;
    std::vector<Text> alerted;
    bool abandoned = false;
  };

  void add(const Text& address) {
    fake.FakeRuntime::set_control_text(Control::编辑框_网址, address);
    handlers.add_url_clicked();
  }
};

TEST_P(DeleteDuringRunTest, TheCheckInProgressCountsAndNamesTheAddressAsked) {
  const DeleteDuringRunCase& c = GetParam();
  for (const char* address : {"http://a/", "http://down/", "http://c/", "http://d/"}) add(address);
  set_interval("10");
  auto driver = std::make_unique<testing_support::ScriptedChecks>(
      [](const Text& url, int) { return url == "http://a/" ? Text("200 OK") : Text("500 x"); });
  // The reference is taken before the driver moves into the engine. Moving the unique_ptr leaves
  // the object where it is, so `checks` stays valid.
  testing_support::ScriptedChecks& checks = *driver;
  checks.hang_when([](const Text& url) { return url == "http://down/"; });
  Heard heard;
  MonitorEngine engine(model, std::move(driver), heard, heard);
  MainWindowHandlers running{fake, state, model,
                             {[&] { engine.timer_fired(); }, [&] { engine.wake(); }, {}}};
  running.toggle_monitor_clicked();
  // The first pass is started directly instead of waiting out the 10 s period.
  running.timer_fired();
  // The loop polls for up to 500 × 10 ms = 5 s until both "a" and the held "down" check have
  // started.
  for (int i = 0; i < 500 && checks.started().size() < 2; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(checks.started().size(), 2u);  // the failing row is on the wire

  // Off, select "down" (row 1), Delete, the optional add and switch-on all happen while the check
  // is still held, so the engine sees them only after release.
  running.toggle_monitor_clicked();
  fake.select_rows({1});
  running.delete_pressed();
  if (c.add_an_address) add("http://new/");
  if (c.switch_back_on) running.toggle_monitor_clicked();
  checks.release_held();
  {
    std::unique_lock lock(heard.mutex);
    // When the monitor was switched back on, the run may go on instead of ending, so a timeout is
    // accepted in that case.
    ASSERT_TRUE(heard.ended.wait_for(lock, std::chrono::seconds(10), [&] { return heard.abandoned; }) ||
                c.switch_back_on);
  }
  if (c.switch_back_on) {
    // On again before the engine looked: the run goes on, the deleted row out of it.
    running.toggle_monitor_clicked();
    std::unique_lock lock(heard.mutex);
    ASSERT_TRUE(heard.ended.wait_for(lock, std::chrono::seconds(10), [&] { return heard.abandoned; }));
  }
  // The engine must stop within a second.
  EXPECT_TRUE(engine.stop(std::chrono::milliseconds(1000)));
  const std::vector<WebRequestArgs> started = checks.started();
  ASSERT_GE(started.size(), 2u);
  EXPECT_EQ(started[0].url, "http://a/");
  EXPECT_EQ(started[1].url, "http://down/");
  // Later checks exist only when the monitor was switched on again, and none of them asks the
  // deleted address or an empty one.
  for (std::size_t i = 2; i < started.size(); ++i) {
    EXPECT_NE(started[i].url, "http://down/");
    EXPECT_FALSE(started[i].url.empty());
  }
  if (!c.switch_back_on) {
    EXPECT_EQ(started.size(), 2u);
  }
  // The held check still counts after its row was deleted, and its alert names the address it
  // asked.
  EXPECT_EQ(heard.alerted.front(), "http://down/");
  // One of the four rows was deleted, and an added row brings the count back to four.
  EXPECT_EQ(fake.list_column(1).size(), c.add_an_address ? 4u : 3u);  // the Delete went through
  EXPECT_EQ(model.row_count(), c.add_an_address ? 4u : 3u);
}

INSTANTIATE_TEST_SUITE_P(Cases, DeleteDuringRunTest,
                         ::testing::Values(DeleteDuringRunCase{"left off", false, false},
                                           DeleteDuringRunCase{"an address added", true, false},
                                           DeleteDuringRunCase{"switched on again", false, true}),
                         CaseName());

// --- Timer and close --------------------------------------------------------------------

TEST_F(HandlersTest, TimerEventRunsTheMonitorEntryPoint) {
  // Two events give two calls of the monitor callback.
  handlers.timer_fired();
  handlers.timer_fired();
  EXPECT_EQ(timer_calls, 2);
  // Built without a callback set, this handler object does nothing on a timer event, and the
  // counter stays at 2.
  MainWindowHandlers without_monitor(fake, state, model);
  without_monitor.timer_fired();  // nothing to run yet: no crash
  EXPECT_EQ(timer_calls, 2);
}

TEST_F(HandlersTest, ImportAndCloseReachTheListFile) {
  testing_support::TempDir dir;
  const Text path = dir.file("list.txt");
  ASSERT_TRUE(testing_support::write_whole_file(path, "a,b"));
  fake.answer_dialog_confirm(path);
  // The text "a,b" is imported as two rows, split at the comma.
  handlers.import_clicked();
  EXPECT_EQ(fake.list_column(1), (TextArray{"a", "b"}));

  handlers.window_destroying();
  // Closing records exit code 0 and writes the same two rows back as the same bytes.
  EXPECT_EQ(fake.exit_codes(), std::vector<int>{0});
  EXPECT_EQ(testing_support::read_whole_file(path), bytes_from_text("a,b"));
}

}  // namespace
}  // namespace brimlow
