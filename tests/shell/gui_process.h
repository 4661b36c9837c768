#pragma once
// For window tests that start the real program as a child: a shell command's output, the
// child's visible windows (xdotool on the test's display) and its exit.

#include <sys/types.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace brimlow::testing {

inline std::string run_command(const std::string& command) {
  std::string output;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe)) output += buffer;
    pclose(pipe);
  }
  return output;
}

// The process's visible top-level windows, main window first.
inline std::vector<std::string> visible_windows_of(pid_t pid) {
  std::istringstream lines(
      run_command("xdotool search --onlyvisible --pid " + std::to_string(pid) + " 2>/dev/null"));
  std::vector<std::string> ids;
  for (std::string id; std::getline(lines, id);) {
    if (!id.empty()) ids.push_back(id);
  }
  return ids;
}

// Whether the process shows exactly `count` windows within `limit`.
inline bool wait_for_window_count(pid_t pid, std::size_t count,
                                  std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (visible_windows_of(pid).size() == count) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

// The exit code once the child ended (128 + the signal when one killed it), or nothing
// after `limit`.
inline std::optional<int> wait_for_exit(pid_t pid, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {  // looks at least once, so a limit of 0 asks whether it has ended
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    if (std::chrono::steady_clock::now() >= end) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace brimlow::testing
