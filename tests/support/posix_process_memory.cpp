/*
 * Reads the RssAnon field of /proc/self/status, in kB as the kernel writes it. Gives 0 when the
 * file or field is missing.
 */
#include <fstream>
#include <string>

#include "tests/support/process_memory.h"

namespace brimlow::testing_support {

long private_memory_kb() {
  std::ifstream status("/proc/self/status");
  std::string key;
  long value = 0;
  while (status >> key) {
    if (key == "RssAnon:" && status >> value) return value;
    status.ignore(1 << 10, '\n');
  }
  return 0;
}

}  // namespace brimlow::testing_support
