/*
 * Dispatches queued GTK events without blocking, stops at `budget`, and returns how many ran.
 */
#include <gtk/gtk.h>

#include "shell/wx_toolkit_events.h"

namespace brimlow {

int dispatch_toolkit_events(int budget) {
  int dispatched = 0;
  while (dispatched < budget && gtk_events_pending()) {
    gtk_main_iteration_do(FALSE);
    ++dispatched;
  }
  return dispatched;
}

}  // namespace brimlow
