// A box held open during a check of a healthy HTTPS site, with the real window, monitor
// loop and request. The site's TLS handshake takes a few hundred milliseconds (a long
// round trip), so the box opens while the check is still connecting; it stays open past
// the check's phase time-out, as a user reading it or browsing for a file would keep it.
// The site was up all along: no failure may be counted and no alert sent.

#include <algorithm>
#include <memory>
#include <optional>

#include "base/codepage.h"
#include "http/web_request.h"
#include "monitor/monitor_loop.h"
#include "shell/url_list.h"
#include "tests/mail/throwaway_ca.h"
#include "tests/shell/gui_fixture.h"
#include "tests/shell/gui_timeline.h"
#include "tests/shell/slow_tls_site.h"

namespace brimlow::testing {
namespace {

using namespace std::chrono_literals;
using testing_support::SlowTlsSite;
using testing_support::ThrowawayCa;

// Longer than the check's phase time-out, so the held transfer runs out of time.
constexpr auto kBoxHeldFor = std::chrono::milliseconds(kCheckTimeoutSeconds * 1000 + 1000);
constexpr auto kHandshakeDelay = 300ms;

class GuiBoxDuringCheck : public MainWindowFixture {
 protected:
  void SetUp() override {
    MainWindowFixture::SetUp();
    const ThrowawayCa& ca = ThrowawayCa::for_this_process();
    ASSERT_TRUE(ca.ready()) << "the openssl command failed";
    site_ = std::make_unique<SlowTlsSite>(ca.localhost().certificate, ca.localhost().key,
                                          kHandshakeDelay);
    ASSERT_TRUE(site_->ready());
    const Text ca_file = ca.ca_file();
    monitor_ = std::make_unique<MonitorLoop>(
        *runtime_, state_,
        [this, ca_file](const WebRequestArgs& args) {
          // Read at each check's start: the count the previous check left behind.
          highest_failure_count_ = std::max(highest_failure_count_, state_.failure_count);
          WebRequestArgs trusting_the_test_ca = args;
          trusting_the_test_ca.test_ca_file = ca_file;
          return web_request(trusting_the_test_ca);
        },
        [this](const Text&, const Text& status) { alerts_.push_back(status); });
  }

  void TearDown() override {
    runtime_->set_timer_period(Control::时钟_监控, 0);
    MainWindowFixture::TearDown();
    monitor_.reset();
    site_.reset();
  }

  void on_timer() override { monitor_->timer_fired(); }

  void click_now(Control control) {
    wxWindow* target = find(control);
    const wxSize size = target->GetSize();
    simulator_.MouseMove(target->ClientToScreen(wxPoint(size.x / 2, size.y / 2)));
    simulator_.MouseClick();
  }

  // The site's row and a two-second period (below the typed minimum, so the test need not
  // wait five seconds), then the switch clicked. Once the first check has reached the site,
  // the user clicks `opens_box`; the box is answered after kBoxHeldFor (by the timeline or
  // by the dialog's own answer), and a while after that the user switches monitoring off.
  void run_with_a_box_from(Control opens_box) {
    append_url_row(*runtime_, site_->url());
    runtime_->set_control_text(Control::编辑框_频率, "2");
    click(find(Control::按钮_监控));
    ASSERT_EQ(runtime_->get_timer_period(Control::时钟_监控), 2000);

    timeline_.at(0ms, [this, opens_box] { click_now(opens_box); });
    timeline_.at(kBoxHeldFor + 1500ms, [this] { click_now(Control::按钮_监控); });
    timeline_.start([this] { return site_->connections() >= 1; });
    ASSERT_TRUE(wait_until([this] { return timeline_.done() && !monitor_->running(); }, 20s));
  }

  void expect_the_site_counted_as_up() {
    ASSERT_EQ(answered_when_the_box_closed_, 0) << "the box did not hold the first check";
    EXPECT_GE(site_->answered(), 1) << "no check got through at all";
    EXPECT_GE(state_.pass_count, 1);
    EXPECT_EQ(highest_failure_count_, 0);
    EXPECT_EQ(state_.failure_count, 0);
    EXPECT_TRUE(alerts_.empty()) << "alert: " << utf8_from_gbk(alerts_.front());
  }

  std::unique_ptr<SlowTlsSite> site_;
  std::unique_ptr<MonitorLoop> monitor_;
  Timeline timeline_;
  int highest_failure_count_ = 0;
  std::vector<Text> alerts_;
  int answered_when_the_box_closed_ = -1;
};

// Add on the untouched address box: the message box, on screen, answered with OK.
TEST_F(GuiBoxDuringCheck, AMessageBoxHeldPastThePhaseTimeOutFailsNoCheck) {
  runtime_->answer_messages_with(nullptr);
  int boxes_on_screen = 0;
  timeline_.at(kBoxHeldFor, [&] {
    boxes_on_screen = static_cast<int>(visible_boxes().size());
    answered_when_the_box_closed_ = site_->answered();
    answer_visible_boxes();
  });
  run_with_a_box_from(Control::按钮_添加);
  EXPECT_EQ(boxes_on_screen, 1);
  expect_the_site_counted_as_up();
}

// The Import dialog, browsed for a while and cancelled. It is answered through the runtime
// and, like the real one, keeps dispatching the window's events while it is open.
TEST_F(GuiBoxDuringCheck, TheImportDialogHeldPastThePhaseTimeOutFailsNoCheck) {
  int dialogs = 0;
  runtime_->answer_file_dialog_with([&]() -> std::optional<Text> {
    ++dialogs;
    pump_for(kBoxHeldFor);
    answered_when_the_box_closed_ = site_->answered();
    return std::nullopt;
  });
  run_with_a_box_from(Control::按钮_导入);
  EXPECT_EQ(dialogs, 1);
  expect_the_site_counted_as_up();
}

}  // namespace
}  // namespace brimlow::testing
