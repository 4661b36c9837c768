#pragma once
// A moment broken down in this system's local time, from local_clock.cpp or
// win32_local_clock.cpp; the texts made of it are written once, in local_time_texts.cpp.

#include <ctime>

namespace brimlow {

struct LocalTimeParts {
  int year = 0;
  int month = 0;    // 1 to 12
  int day = 0;      // 1 to 31
  int weekday = 0;  // 0 = Sunday
  int hour = 0;
  int minute = 0;
  int second = 0;
  long offset_minutes = 0;  // from UTC at that moment, daylight saving included; east positive
};

// False when the system cannot say.
bool local_time_parts(std::time_t when, LocalTimeParts& parts);

}  // namespace brimlow
