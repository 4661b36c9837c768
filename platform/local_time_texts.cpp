// The local time's texts, the same on every system; the parts come from the system's file.
#include <cstdio>
#include <cstdlib>

#include "platform/local_clock.h"
#include "platform/local_time_parts.h"

namespace brimlow {
namespace {

// Fixed English names: the date header must not follow the user's locale.
constexpr const char* kDayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The offset from UTC as "+0800", "-0330".
Text offset_text(long offset_minutes) {
  const long magnitude = std::labs(offset_minutes);
  char out[8];
  std::snprintf(out, sizeof out, "%c%02ld%02ld", offset_minutes < 0 ? '-' : '+',
                magnitude / 60 % 100, magnitude % 60);
  return out;
}

}  // namespace

Text format_mail_date(std::time_t when) {
  LocalTimeParts local;
  if (!local_time_parts(when, local)) return {};
  char out[64];
  std::snprintf(out, sizeof out, "%s, %02d %s %04d %02d:%02d:%02d %s",
                kDayNames[local.weekday % 7], local.day, kMonthNames[(local.month + 11) % 12],
                local.year, local.hour, local.minute, local.second,
                offset_text(local.offset_minutes).c_str());
  return Text(out);
}

Text mail_date_now() { return format_mail_date(std::time(nullptr)); }

Text format_local_time(std::time_t when) {
  LocalTimeParts local;
  if (!local_time_parts(when, local)) return {};
  char out[64];
  std::snprintf(out, sizeof out, "%04d-%02d-%02d %02d:%02d:%02d %s", local.year, local.month,
                local.day, local.hour, local.minute, local.second,
                offset_text(local.offset_minutes).c_str());
  return Text(out);
}

}  // namespace brimlow
