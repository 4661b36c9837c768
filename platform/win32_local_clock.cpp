// The host name, ticks and local time on Windows. The zone and its daylight-saving rules
// are the system's (the Control Panel setting), not the C library's TZ variable.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "platform/local_clock.h"

namespace brimlow {
namespace {

// Fixed English names: the date header must not follow the user's locale.
constexpr const char* kDayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// 100-nanosecond intervals between 1601-01-01 and 1970-01-01.
constexpr long long kUnixEpochAsFileTime = 116444736000000000LL;
constexpr long long kFileTimePerSecond = 10000000LL;

long long as_count(const FILETIME& time) {
  return (static_cast<long long>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

// `when` in the system's local time, and that moment's offset from UTC in minutes: the
// zone's rules for that moment, daylight saving included.
bool local_time_of(std::time_t when, SYSTEMTIME& local, long& offset_minutes) {
  const long long utc_count = static_cast<long long>(when) * kFileTimePerSecond +
                              kUnixEpochAsFileTime;
  if (utc_count < 0) return false;
  FILETIME utc_file{static_cast<DWORD>(utc_count), static_cast<DWORD>(utc_count >> 32)};
  SYSTEMTIME utc{};
  FILETIME local_file{};
  if (!FileTimeToSystemTime(&utc_file, &utc) ||
      !SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local) ||
      !SystemTimeToFileTime(&local, &local_file)) {
    return false;
  }
  offset_minutes =
      static_cast<long>((as_count(local_file) - utc_count) / (kFileTimePerSecond * 60));
  return true;
}

char offset_sign(long offset_minutes) { return offset_minutes < 0 ? '-' : '+'; }

}  // namespace

Text local_host_name() {
  char name[MAX_COMPUTERNAME_LENGTH + 256] = {};
  DWORD size = sizeof name;
  if (!GetComputerNameExA(ComputerNameDnsHostname, name, &size) || size == 0) return {};
  return Text(name, size);
}

std::int64_t tick_count_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

Text format_mail_date(std::time_t when) {
  SYSTEMTIME local{};
  long offset_minutes = 0;
  if (!local_time_of(when, local, offset_minutes)) return {};
  const long magnitude = std::labs(offset_minutes);
  char out[64];
  std::snprintf(out, sizeof out, "%s, %02d %s %04d %02d:%02d:%02d %c%02ld%02ld",
                kDayNames[local.wDayOfWeek % 7], local.wDay, kMonthNames[(local.wMonth + 11) % 12],
                local.wYear, local.wHour, local.wMinute, local.wSecond,
                offset_sign(offset_minutes), magnitude / 60, magnitude % 60);
  return Text(out);
}

Text mail_date_now() { return format_mail_date(std::time(nullptr)); }

Text format_local_time(std::time_t when) {
  SYSTEMTIME local{};
  long offset_minutes = 0;
  if (!local_time_of(when, local, offset_minutes)) return {};
  const long magnitude = std::labs(offset_minutes);
  char out[64];
  std::snprintf(out, sizeof out, "%04d-%02d-%02d %02d:%02d:%02d %c%02ld%02ld", local.wYear,
                local.wMonth, local.wDay, local.wHour, local.wMinute, local.wSecond,
                offset_sign(offset_minutes), magnitude / 60, magnitude % 60);
  return Text(out);
}

}  // namespace brimlow
