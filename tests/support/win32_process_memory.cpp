#include <windows.h>
#include <psapi.h>

#include "tests/support/process_memory.h"

namespace brimlow::testing_support {

// The working set: the tests compare growth over a call, and memory a call fills is
// resident. (Wine leaves the private-bytes counter at zero, so that one would prove nothing.)
long private_memory_kb() {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return 0;
  return static_cast<long>(counters.WorkingSetSize / 1024);
}

}  // namespace brimlow::testing_support
