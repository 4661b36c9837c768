#pragma once
// The main window's event handlers, written against the window runtime only, so they run
// the same under wx and under the recording fake of the tests. The wx layer turns toolkit
// events into these calls; nothing here knows a toolkit. What the monitor needs (the rows,
// the method, the body, the mailbox and the switch) goes into the monitor's model as it
// changes; the engine reads it there, on its own thread, and never asks a widget.

#include <functional>
#include <string>

#include "base/program_state.h"
#include "base/text.h"
#include "monitor/monitor_model.h"
#include "runtime/window_runtime.h"

namespace brimlow {

class MainWindowHandlers {
 public:
  // Asks in the background whether an alert could get its mail account now, and hands the
  // answer to the callback, from any thread: empty when it could, else the file and the
  // reason in UTF-8 (the alert mailer's check_account).
  using AccountAnswer = std::function<void(const std::string& problem)>;
  using AccountCheck = std::function<void(AccountAnswer answer)>;

  // The monitor engine as the window drives it; each never waits on the network.
  struct Engine {
    std::function<void()> timer_fired;  // the periodic event of 时钟_监控
    std::function<void()> changed;      // the model changed: the engine looks at it now
    std::function<void()> stop;         // the window goes away: stop, waiting a moment at most
  };

  // `check_account`, when given, is asked each time monitoring is switched on.
  MainWindowHandlers(WindowRuntime& runtime, ProgramState& state, MonitorModel& model,
                     Engine engine = {}, AccountCheck check_account = {});

  // Placeholder rules of the four edit boxes; leaving 编辑框_频率 also normalises its text
  // and applies the interval minimum.
  void focus_entered(Control box);
  void focus_left(Control box);

  // The up/down arrows beside 编辑框_频率: writes the new text into the box. The toolkit
  // then selects all of it and gives the box the focus.
  void interval_arrow_clicked(bool up);

  void add_url_clicked();
  void import_clicked();
  // Switching on with a mail account file that cannot be used says so in a box, once
  // monitoring has started: it runs anyway.
  void toggle_monitor_clicked();
  // The Delete key on 超级列表框1: removes the selected rows while monitoring is off; while
  // it is on, says so in a message box and removes nothing.
  void delete_pressed();
  void timer_fired();
  // The method list, the request body or the mailbox changed (typed, chosen or written):
  // the next check or alert takes it.
  void check_settings_changed();
  // The main window is about to be destroyed: stops the engine, writes the list file and
  // ends the program.
  void window_destroying();

 private:
  // Rows the list view gained since it had `rows_before`, into the model.
  void add_new_rows_to_model(int rows_before);
  void show_account_problem(const std::string& problem);

  WindowRuntime& runtime_;
  ProgramState& state_;
  MonitorModel& model_;
  Engine engine_;
  AccountCheck check_account_;
};

// True for the keys 编辑框_频率 accepts as typed characters: 0-9 and "-".
bool interval_box_accepts(char32_t character);

// The address shown after "例子：" when Add is clicked on the untouched address box.
inline constexpr const char* kExampleAddress = "http://www.example.com/";

// The interval box's text as it is written back on focus-out: its leading integer clamped
// to the signed 32-bit range, in plain decimal, and the empty text for 0.
Text normalise_interval_text(const Text& text);

// The interval box's text after a click on the up or down arrow: n + 1 (up) or n - 1
// (down) of its leading integer n, wrapping to 5 (up) or 60 (down) outside 5 to 60.
Text interval_after_arrow(const Text& text, bool up);

// The timer period in milliseconds for the interval box's text: its leading integer times
// 1000; a product outside the signed 32-bit range gives the longest period, 2147483647.
int timer_period_for_interval(const Text& text);

}  // namespace brimlow
