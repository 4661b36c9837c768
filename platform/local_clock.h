#pragma once
// The few facts of the local machine the SMTP client and the notices need: its host name, a
// millisecond tick counter and the local time with its zone. The operating-system calls live
// in local_clock.cpp (win32_local_clock.cpp on Windows), so a port replaces that file only;
// the time's texts are written once, in local_time_texts.cpp.

#include <cstdint>
#include <ctime>

#include "base/text.h"

namespace brimlow {

// The machine's host name as the system reports it, whole (never cut inside a character);
// empty on failure.
Text local_host_name();

// Milliseconds from an arbitrary start; never goes backwards.
std::int64_t tick_count_ms();

// `when` in local time as "Fri, 11 Dec 2026 15:42:07 +0800": English day and month names,
// two-digit day, 24-hour clock, and the offset from UTC in effect at that moment
// (daylight saving included), east of UTC positive.
Text format_mail_date(std::time_t when);

// format_mail_date of the current time.
Text mail_date_now();

// `when` in local time as "2026-12-11 15:42:07 +0800", for messages people read: the
// offset as in format_mail_date.
Text format_local_time(std::time_t when);

}  // namespace brimlow
