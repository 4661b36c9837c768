#include "shell/main_window_handlers.h"

#include <cstdint>
#include <limits>
#include <string_view>
#include <vector>

#include "base/codepage.h"
#include "base/text_ops.h"
#include "runtime/window_texts.h"
#include "shell/url_list.h"

namespace brimlow {
namespace {

struct Placeholder {
  Control box;
  std::u16string_view shown;     // the text the box shows while nobody uses it
  std::u16string_view on_entry;  // what it becomes when the focus enters
};

// Only the address box is pre-filled on entry; the others clear, and return to their
// placeholder exactly when they are left empty.
constexpr Placeholder kPlaceholders[] = {
    {Control::编辑框_网址, window_text::kAddressPlaceholder, window_text::kAddressOnEntry},
    {Control::编辑框_频率, window_text::kIntervalPlaceholder, u""},
    {Control::编辑框_POST, window_text::kPostPlaceholder, u""},
    {Control::编辑框_邮箱, window_text::kMailPlaceholder, u""},
};

const Placeholder* placeholder_of(Control box) {
  for (const Placeholder& p : kPlaceholders) {
    if (p.box == box) return &p;
  }
  return nullptr;
}

constexpr std::int64_t kInt32Min = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kInt32Max = std::numeric_limits<std::int32_t>::max();

}  // namespace

Text normalise_interval_text(const Text& text) {
  std::int64_t value = text_to_int(text);
  if (value < kInt32Min) value = kInt32Min;
  if (value > kInt32Max) value = kInt32Max;
  return value == 0 ? Text() : int_to_text(value);
}

Text interval_after_arrow(const Text& text, bool up) {
  const std::int64_t n = text_to_int(text);
  // n + 1 and n - 1 are tested against 5..60 without computing them, so a saturated n
  // cannot overflow.
  if (up) return int_to_text(n >= 4 && n <= 59 ? n + 1 : 5);
  return int_to_text(n >= 6 && n <= 61 ? n - 1 : 60);
}

int timer_period_for_interval(const Text& text) {
  const double milliseconds = static_cast<double>(text_to_int(text)) * 1000.0;
  const std::int64_t period = truncate_to_int64(milliseconds);
  // Outside the timer's range the original wrapped to the low 32 bits, which gave a far
  // shorter, zero or negative period; the longest period the timer takes is the nearest
  // honest answer to "very rarely".
  if (period < kInt32Min || period > kInt32Max) return static_cast<int>(kInt32Max);
  return static_cast<int>(period);
}

MainWindowHandlers::MainWindowHandlers(WindowRuntime& runtime, ProgramState& state,
                                       MonitorModel& model, Engine engine,
                                       AccountCheck check_account)
    : runtime_(runtime),
      state_(state),
      model_(model),
      engine_(std::move(engine)),
      check_account_(std::move(check_account)) {}

void MainWindowHandlers::add_new_rows_to_model(int rows_before) {
  const int rows = runtime_.list_row_count(Control::超级列表框1);
  for (int row = rows_before; row < rows; ++row) {
    model_.add_row(runtime_.list_row_id(Control::超级列表框1, row),
                   runtime_.list_get_cell(Control::超级列表框1, row, 1));
  }
}

void MainWindowHandlers::check_settings_changed() {
  model_.set_settings({runtime_.get_selection(Control::组合框1),
                       runtime_.get_control_text(Control::编辑框_POST),
                       runtime_.get_control_text(Control::编辑框_邮箱)});
}

void MainWindowHandlers::focus_entered(Control box) {
  const Placeholder* p = placeholder_of(box);
  if (p == nullptr) return;
  if (runtime_.get_control_text(box) == gbk(p->shown)) runtime_.set_control_text(box, gbk(p->on_entry));
  check_settings_changed();  // a written text raises no change event
}

void MainWindowHandlers::focus_left(Control box) {
  const Placeholder* p = placeholder_of(box);
  if (p == nullptr) return;
  if (box == Control::编辑框_频率) {
    const Text text = runtime_.get_control_text(box);
    const Text normalised = normalise_interval_text(text);
    if (normalised != text) runtime_.set_control_text(box, normalised);
  }
  if (runtime_.get_control_text(box) == gbk(p->on_entry)) {
    runtime_.set_control_text(box, gbk(p->shown));
    check_settings_changed();  // a written text raises no change event
    return;
  }
  if (box == Control::编辑框_频率) {
    const double x = text_to_number(runtime_.get_control_text(box));
    if (x - 5 < -0.0000001) {
      runtime_.show_message(gbk(window_text::kIntervalTooShort));
      runtime_.set_control_text(box, "5");
    }
  }
}

void MainWindowHandlers::interval_arrow_clicked(bool up) {
  const Text text = runtime_.get_control_text(Control::编辑框_频率);
  runtime_.set_control_text(Control::编辑框_频率, interval_after_arrow(text, up));
}

void MainWindowHandlers::add_url_clicked() {
  const Text address = runtime_.get_control_text(Control::编辑框_网址);
  if (address == gbk(window_text::kAddressPlaceholder)) {
    runtime_.show_message(gbk(window_text::kAddressMissing) + kExampleAddress);
    return;
  }
  const int rows_before = runtime_.list_row_count(Control::超级列表框1);
  append_url_row(runtime_, address);
  add_new_rows_to_model(rows_before);
}

void MainWindowHandlers::import_clicked() {
  const int rows_before = runtime_.list_row_count(Control::超级列表框1);
  import_url_file(runtime_, state_);
  add_new_rows_to_model(rows_before);
}

void MainWindowHandlers::toggle_monitor_clicked() {
  const bool monitoring_off = !model_.monitoring_on();
  const Text interval = runtime_.get_control_text(Control::编辑框_频率);
  if (interval == gbk(window_text::kIntervalPlaceholder)) {
    runtime_.show_message(gbk(window_text::kIntervalMissing));
    return;
  }
  if (!monitoring_off) {
    runtime_.set_timer_period(Control::时钟_监控, 0);
    model_.switch_off();
    runtime_.set_control_text(Control::按钮_监控, gbk(window_text::kSwitchWhenOff));
    if (engine_.changed) engine_.changed();
    return;
  }
  if (runtime_.list_row_count(Control::超级列表框1) == 0) {
    runtime_.show_message(gbk(window_text::kListEmpty));
    return;
  }
  check_settings_changed();
  model_.switch_on();  // the pass count starts anew
  runtime_.set_timer_period(Control::时钟_监控, timer_period_for_interval(interval));
  runtime_.set_control_text(Control::按钮_监控, gbk(window_text::kSwitchWhenOn));
  if (engine_.changed) engine_.changed();
  // Alerts are silent in the window: a broken account file is told here or never. The
  // answer comes from the background (a password command may take its time) and is shown
  // once monitoring has started.
  if (check_account_) {
    check_account_([this](const std::string& problem) {
      if (problem.empty()) return;
      runtime_.post_to_window([this, problem] { show_account_problem(problem); });
    });
  }
}

void MainWindowHandlers::show_account_problem(const std::string& problem) {
  const Text reason =
      decode_to_gbk(Bytes(problem.begin(), problem.end()), "UTF-8").value_or(Text(problem));
  runtime_.show_message(gbk(window_text::kAccountFileUnusable) + "\n" + reason + "\n" +
                        gbk(window_text::kAccountFileMonitoringGoesOn));
}

void MainWindowHandlers::delete_pressed() {
  const std::vector<int> selected = runtime_.list_selected_rows(Control::超级列表框1);
  if (selected.empty()) return;
  // The monitor reads rows by position while it runs: taking one out would shift the
  // addresses under a pass in progress.
  if (model_.monitoring_on()) {
    runtime_.show_message(gbk(window_text::kDeleteWhileMonitoring));
    return;
  }
  std::vector<std::uint64_t> ids;
  for (const int row : selected) ids.push_back(runtime_.list_row_id(Control::超级列表框1, row));
  remove_url_rows(runtime_, selected);
  model_.remove_rows(ids);
}

void MainWindowHandlers::timer_fired() {
  if (engine_.timer_fired) engine_.timer_fired();
}

void MainWindowHandlers::window_destroying() {
  // The engine drops what is in flight first, so the list written is the one it watched.
  if (engine_.stop) engine_.stop();
  save_url_list(runtime_);
}

bool interval_box_accepts(char32_t character) {
  return (character >= U'0' && character <= U'9') || character == U'-';
}

}  // namespace brimlow
