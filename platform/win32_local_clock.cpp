// The host name, ticks and local time on Windows. The zone and its daylight-saving rules
// are the system's (the Control Panel setting), not the C library's TZ variable.
#include <windows.h>

#include <chrono>

#include "platform/local_clock.h"
#include "platform/local_time_parts.h"

namespace brimlow {
namespace {

// 100-nanosecond intervals between 1601-01-01 and 1970-01-01.
constexpr long long kUnixEpochAsFileTime = 116444736000000000LL;
constexpr long long kFileTimePerSecond = 10000000LL;

long long as_count(const FILETIME& time) {
  return (static_cast<long long>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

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

bool local_time_parts(std::time_t when, LocalTimeParts& parts) {
  const long long utc_count = static_cast<long long>(when) * kFileTimePerSecond +
                              kUnixEpochAsFileTime;
  if (utc_count < 0) return false;
  FILETIME utc_file{static_cast<DWORD>(utc_count), static_cast<DWORD>(utc_count >> 32)};
  SYSTEMTIME utc{};
  SYSTEMTIME local{};
  FILETIME local_file{};
  // The zone's rules for that moment, daylight saving included.
  if (!FileTimeToSystemTime(&utc_file, &utc) ||
      !SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local) ||
      !SystemTimeToFileTime(&local, &local_file)) {
    return false;
  }
  parts = {local.wYear,   local.wMonth,  local.wDay,    local.wDayOfWeek,
           local.wHour,   local.wMinute, local.wSecond,
           static_cast<long>((as_count(local_file) - utc_count) / (kFileTimePerSecond * 60))};
  return true;
}

}  // namespace brimlow
