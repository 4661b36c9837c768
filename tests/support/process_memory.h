#pragma once
// The test process's own private memory, for tests that bound what a call may hold. One file
// per system: posix_process_memory.cpp (RssAnon) and win32_process_memory.cpp (private bytes).

namespace brimlow::testing_support {

// The process's own anonymous memory in KiB (heap and private mappings), 0 when unknown.
long private_memory_kb();

}  // namespace brimlow::testing_support
