#include "platform/local_clock.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace brimlow {
namespace {

// Fixed English names: the date header must not follow the user's locale.
constexpr const char* kDayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// `when` broken down in local time, and that moment's offset from UTC in minutes.
bool local_time_of(std::time_t when, std::tm& local, long& offset_minutes) {
  if (::localtime_r(&when, &local) == nullptr) return false;
  offset_minutes = local.tm_gmtoff / 60;
  return true;
}

char offset_sign(long offset_minutes) { return offset_minutes < 0 ? '-' : '+'; }

}  // namespace

Text local_host_name() {
  // Room for any name the system keeps; a name that does not fit is not cut.
  char name[256] = {};
  if (::gethostname(name, sizeof name) != 0 || name[sizeof name - 1] != '\0') return {};
  return Text(name);
}

std::int64_t tick_count_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

Text format_mail_date(std::time_t when) {
  std::tm local{};
  long offset_minutes = 0;
  if (!local_time_of(when, local, offset_minutes)) return {};
  const long magnitude = std::labs(offset_minutes);
  char out[64];
  std::snprintf(out, sizeof out, "%s, %02d %s %04d %02d:%02d:%02d %c%02ld%02ld",
                kDayNames[local.tm_wday % 7], local.tm_mday, kMonthNames[local.tm_mon % 12],
                local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec,
                offset_sign(offset_minutes), magnitude / 60, magnitude % 60);
  return Text(out);
}

Text mail_date_now() { return format_mail_date(std::time(nullptr)); }

Text format_local_time(std::time_t when) {
  std::tm local{};
  long offset_minutes = 0;
  if (!local_time_of(when, local, offset_minutes)) return {};
  const long magnitude = std::labs(offset_minutes);
  char out[64];
  std::snprintf(out, sizeof out, "%04d-%02d-%02d %02d:%02d:%02d %c%02ld%02ld",
                local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                local.tm_min, local.tm_sec, offset_sign(offset_minutes), magnitude / 60,
                magnitude % 60);
  return Text(out);
}

}  // namespace brimlow
