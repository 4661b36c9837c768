#pragma once
// The program-wide variables, one instance created at start-up and handed to whoever needs
// them (the handlers, the URL list and the monitor loop). Nothing else is global.

#include <cstdint>

#include "base/text.h"

namespace brimlow {

struct ProgramState {
  // Monitor loop.
  int current_row = 0;    // 1-based row being checked
  Text last_status;       // status text or failure text of the latest request
  // Consecutive failed checks over the whole list. Only 0, 1 or more matters: it stops
  // rising at its largest value instead of wrapping.
  int failure_count = 0;
  // Completed passes since monitoring was switched on; 64 bits, so passes that follow one
  // another as fast as the checks go cannot wrap it in any run's lifetime (it stops at
  // its largest value all the same).
  std::int64_t pass_count = 0;

  // Import.
  Text imported_text;       // whole text of the file read by the latest import
  TextArray imported_urls;  // its members, only while the import appends them
};

}  // namespace brimlow
