#pragma once
// The program-wide variables of the window, one instance created at start-up and handed to
// whoever needs them (the handlers and the URL list). The monitor's counters live in its
// model (monitor/monitor_model.h). Nothing else is global.

#include "base/text.h"

namespace brimlow {

struct ProgramState {
  // Import.
  Text imported_text;       // whole text of the file read by the latest import
  TextArray imported_urls;  // its members, only while the import appends them
};

}  // namespace brimlow
