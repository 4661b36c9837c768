// A box held open while monitoring, with the real window, engine and checks of a slow but
// healthy HTTPS site (its TLS handshake takes a few hundred milliseconds, a long round
// trip). The box stays open well past a check's phase time-out, as a user reading it or
// browsing for a file would keep it. The checks go on behind it on the engine's thread, the
// status bar counts behind it, and no check counts the time the box was open: the site was
// up all along, so no failure may be counted and no alert sent.

#include <atomic>
#include <memory>
#include <optional>

#include <wx/statusbr.h>

#include "base/codepage.h"
#include "base/text_ops.h"
#include "monitor/check_driver.h"
#include "monitor/monitor_engine.h"
#include "shell/engine_view.h"
#include "shell/url_list.h"
#include "shell/wx_text.h"
#include "tests/mail/throwaway_ca.h"
#include "tests/shell/gui_fixture.h"
#include "tests/shell/gui_timeline.h"
#include "tests/shell/slow_tls_site.h"

namespace brimlow::testing {
namespace {

using namespace std::chrono_literals;
using testing_support::SlowTlsSite;
using testing_support::ThrowawayCa;

// Longer than a check's phase time-out: a check held by the box would run out of time.
constexpr auto kBoxHeldFor = std::chrono::milliseconds(kCheckTimeoutSeconds * 1000 + 1000);
constexpr auto kHandshakeDelay = 300ms;

// The network's checks, trusting the test's authority.
class TrustingTheTestCa final : public CheckDriver {
 public:
  explicit TrustingTheTestCa(Text ca_file) : ca_file_(std::move(ca_file)) {}
  void start(std::uint64_t tag, const WebRequestArgs& args) override {
    WebRequestArgs trusting = args;
    trusting.test_ca_file = ca_file_;
    checks_->start(tag, trusting);
  }
  std::size_t in_flight() const override { return checks_->in_flight(); }
  std::vector<FinishedCheck> wait(std::chrono::milliseconds timeout) override {
    return checks_->wait(timeout);
  }
  void wake() override { checks_->wake(); }
  void drop_all() override { checks_->drop_all(); }

 private:
  Text ca_file_;
  std::unique_ptr<CheckDriver> checks_ = network_checks();
};

// What the notices would hear, counted on the engine's thread.
struct Verdicts final : CheckEvents {
  void check_counted(const CountedCheck& check) override {
    if (check.status == kStatusOk) {
      ++passed;
    } else {
      ++failed;
    }
    if (check.shared_alert) ++alerts;
  }
  void pass_counted() override {}
  void pass_abandoned() override {}
  std::atomic<int> passed{0};
  std::atomic<int> failed{0};
  std::atomic<int> alerts{0};
};

class GuiBoxDuringChecks : public MainWindowFixture {
 protected:
  void SetUp() override {
    MainWindowFixture::SetUp();
    const ThrowawayCa& ca = ThrowawayCa::for_this_process();
    ASSERT_TRUE(ca.ready()) << "the openssl command failed";
    site_ = std::make_unique<SlowTlsSite>(ca.localhost().certificate, ca.localhost().key,
                                          kHandshakeDelay);
    ASSERT_TRUE(site_->ready());
    view_ = std::make_unique<EngineView>(*runtime_);
    engine_ = std::make_unique<MonitorEngine>(
        model_, std::make_unique<TrustingTheTestCa>(ca.ca_file()), verdicts_, *view_);
  }

  void TearDown() override {
    runtime_->set_timer_period(Control::时钟_监控, 0);
    engine_.reset();
    MainWindowFixture::TearDown();
    site_.reset();
  }

  void on_timer() override { engine_->timer_fired(); }
  void on_model_changed() override { engine_->wake(); }

  void click_now(Control control) {
    wxWindow* target = find(control);
    const wxSize size = target->GetSize();
    simulator_.MouseMove(target->ClientToScreen(wxPoint(size.x / 2, size.y / 2)));
    simulator_.MouseClick();
  }

  Text passes_shown() { return from_wx(window_->GetStatusBar()->GetStatusText(1)); }

  // The site's row and a two-second period (below the typed minimum, so the test need not
  // wait five seconds), then the switch clicked. Once the first check has reached the site,
  // the user clicks `opens_box`; the box is answered after kBoxHeldFor (by the timeline or
  // by the dialog's own answer), and a while after that the user switches monitoring off.
  void run_with_a_box_from(Control opens_box) {
    append_url_row(*runtime_, site_->url());
    model_.add_row(runtime_->list_row_id(Control::超级列表框1, 0), site_->url());
    runtime_->set_control_text(Control::编辑框_频率, "2");
    click(find(Control::按钮_监控));
    ASSERT_EQ(runtime_->get_timer_period(Control::时钟_监控), 2000);

    timeline_.at(0ms, [this, opens_box] {
      answered_when_the_box_opened_ = site_->answered();
      click_now(opens_box);
    });
    timeline_.at(kBoxHeldFor + 1500ms, [this] { click_now(Control::按钮_监控); });
    timeline_.start([this] { return site_->connections() >= 1; });
    ASSERT_TRUE(wait_until([this] { return timeline_.done() && !engine_->running(); }, 20s));
  }

  // Called as the box closes.
  void note_the_box_closing() {
    answered_when_the_box_closed_ = site_->answered();
    passes_when_the_box_closed_ = passes_shown();
  }

  void expect_the_checks_went_on_behind_the_box() {
    ASSERT_GE(answered_when_the_box_opened_, 0);
    // About ten checks fit in the box's time; a held engine would have made none.
    EXPECT_GE(answered_when_the_box_closed_ - answered_when_the_box_opened_, 3)
        << "the checks stood still behind the box";
    EXPECT_GE(text_to_int(passes_when_the_box_closed_), 2)
        << "the status bar did not count behind the box";
    EXPECT_GE(verdicts_.passed.load(), 3);
    EXPECT_EQ(verdicts_.failed.load(), 0) << "a check failed while the site was up";
    EXPECT_EQ(verdicts_.alerts.load(), 0);
  }

  std::unique_ptr<SlowTlsSite> site_;
  Verdicts verdicts_;
  std::unique_ptr<EngineView> view_;
  std::unique_ptr<MonitorEngine> engine_;
  Timeline timeline_;
  int answered_when_the_box_opened_ = -1;
  int answered_when_the_box_closed_ = -1;
  Text passes_when_the_box_closed_;
};

// Add on the untouched address box: the message box, on screen, answered with OK.
TEST_F(GuiBoxDuringChecks, AMessageBoxHoldsNoCheckAndFailsNone) {
  runtime_->answer_messages_with(nullptr);
  int boxes_on_screen = 0;
  timeline_.at(kBoxHeldFor, [&] {
    boxes_on_screen = static_cast<int>(visible_boxes().size());
    note_the_box_closing();
    answer_visible_boxes();
  });
  run_with_a_box_from(Control::按钮_添加);
  EXPECT_EQ(boxes_on_screen, 1);
  expect_the_checks_went_on_behind_the_box();
}

// The Import dialog, browsed for a while and cancelled. It is answered through the runtime
// and, like the real one, keeps dispatching the window's events while it is open.
TEST_F(GuiBoxDuringChecks, TheImportDialogHoldsNoCheckAndFailsNone) {
  int dialogs = 0;
  runtime_->answer_file_dialog_with([&]() -> std::optional<Text> {
    ++dialogs;
    pump_for(kBoxHeldFor);
    note_the_box_closing();
    return std::nullopt;
  });
  run_with_a_box_from(Control::按钮_导入);
  EXPECT_EQ(dialogs, 1);
  expect_the_checks_went_on_behind_the_box();
}

}  // namespace
}  // namespace brimlow::testing
