#pragma once
// The part of the window that shows the monitor: the list, the method and the boxes, the
// pass count, and the way in for what the engine tells from its own thread. Names no
// toolkit. Everything but post_to_window runs on the window thread.

#include <cstdint>
#include <functional>

#include "base/text.h"
#include "runtime/controls.h"

namespace brimlow {

class MonitorWindow {
 public:
  virtual ~MonitorWindow() = default;

  // Edit box text or button caption.
  virtual Text get_control_text(Control control) = 0;

  // Current selection of the drop-down list, 0-based, -1 for none.
  virtual int get_selection(Control control) = 0;

  // List view: rows and columns count from 0; texts of any length.
  virtual int list_row_count(Control list) = 0;
  virtual Text list_get_cell(Control list, int row, int column) = 0;
  // The row's identity: a number that stays with the row while rows before it are removed
  // and is never given to another row; 0 for a row that is not there. Rows are only
  // appended, so the numbers grow from the first row to the last.
  virtual std::uint64_t list_row_id(Control list, int row) = 0;

  // Status bar: parts count from 0; a part the bar lacks is ignored.
  virtual void status_set_part_text(Control bar, int part, const Text& text) = 0;

  // Dispatches every queued event of the thread and returns; never waits.
  virtual void pump_pending_events() = 0;

  // Any thread: runs `task` on the window thread after the events already queued, also
  // while a modal box or the file dialog is open.
  virtual void post_to_window(std::function<void()> task) = 0;
};

}  // namespace brimlow
