#include "platform/local_clock.h"

#include <unistd.h>

#include <chrono>

#include "platform/local_time_parts.h"

namespace brimlow {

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

bool local_time_parts(std::time_t when, LocalTimeParts& parts) {
  std::tm local{};
  if (::localtime_r(&when, &local) == nullptr) return false;
  parts = {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,  local.tm_wday,
           local.tm_hour,        local.tm_min,     local.tm_sec,   local.tm_gmtoff / 60};
  return true;
}

}  // namespace brimlow
