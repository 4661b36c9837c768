#pragma once
// The window toolkit operations the handlers and the URL list rely on: what the monitor
// uses (MonitorWindow), the process around the window (ProgramHost) and the rest of the
// controls. This header names no toolkit: the wx implementation lives in shell/wx_runtime.*,
// and tests drive the logic through a recording fake. Everything runs on the window thread.

#include <vector>

#include "base/text.h"
#include "runtime/controls.h"
#include "runtime/monitor_window.h"
#include "runtime/program_host.h"

namespace brimlow {

class WindowRuntime : public MonitorWindow, public ProgramHost {
 public:
  // Edit box text or button caption.
  virtual void set_control_text(Control control, const Text& text) = 0;

  // Timer period in milliseconds. A changed value above 0 restarts the count from the write;
  // 0 or less stops the timer; writing the same value again does nothing. Each elapsed
  // period queues one periodic event, never more than one waiting.
  virtual void set_timer_period(Control timer, int milliseconds) = 0;

  // File dialog: the file-name value and the initial folder.
  virtual Text get_dialog_file_name(Control dialog) = 0;
  virtual void set_dialog_folder(Control dialog, const Text& folder) = 0;
  // OK: true and the file name becomes the chosen full path; cancel: false, name unchanged.
  virtual bool run_file_dialog(Control dialog) = 0;

  // List view: appends an empty row; writes one cell (see MonitorWindow for the reading).
  virtual void list_append_row(Control list) = 0;
  virtual void list_set_cell(Control list, int row, int column, const Text& text) = 0;
  // List view: the rows the user selected, ascending; removes rows (any order, rows that
  // are not there ignored), those after them moving up, and clears the selection.
  virtual std::vector<int> list_selected_rows(Control list) = 0;
  virtual void list_remove_rows(Control list, const std::vector<int>& rows) = 0;

  // Modal box with one OK button, no icon, caption "信息："; returns when closed.
  virtual void show_message(const Text& text) = 0;
};

}  // namespace brimlow
