/*
 * Linux calls for the process: the program's folder from /proc/self/exe, SIGPIPE and SIGXFSZ
 * ignored, malloc_trim, and an immediate _exit after flushing.
 */
#include "platform/process.h"

#include <malloc.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>

namespace brimlow {

std::string program_directory_path() {
  std::string path(4096, '\0');
  const ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
  // A path that fills the whole buffer is kept as read, which may cut it short.
  if (n <= 0) return std::string();
  path.resize(static_cast<size_t>(n));
  const size_t slash = path.rfind('/');
  path.resize(slash == std::string::npos ? 0 : slash);
  return path;
}

void ignore_write_failure_signals() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);
  sigaction(SIGXFSZ, &ignore, nullptr);
}

void return_free_memory() { malloc_trim(0); }

void end_process_now(int exit_code) {
  std::fflush(nullptr);
  _exit(exit_code);
}

}  // namespace brimlow
