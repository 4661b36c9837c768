#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "tests/mail/throwaway_ca.h"
#include "tests/notify/robot_stand_in_peer.h"

// The child inherits the test process's environment through this.
extern char** environ;

namespace brimlow::testing_support {
namespace {

constexpr const char* kPython = "/usr/bin/python3";

}  // namespace

RobotStandInPeer::RobotStandInPeer(const std::string& kind,
                                   const std::vector<std::string>& arguments) {
  const ThrowawayCa& ca = ThrowawayCa::for_this_process();
  // If the authority is not ready, pid_ stays -1 and folder_ stays empty, so port() returns 0 and
  // the destructor does nothing.
  if (!ca.ready()) return;
  // mkdtemp overwrites the XXXXXX in place, so the pattern must be a writable array.
  char pattern[] = "/tmp/brimlow-robot-XXXXXX";
  if (!mkdtemp(pattern)) return;
  folder_ = pattern;
  const ThrowawayCa::Server server = ca.localhost();
  std::vector<std::string> all = {kPython,       ROBOT_STAND_IN,
                                  "--kind",      kind,
                                  "--cert",      server.certificate,
                                  "--key",       server.key,
                                  "--port-file", folder_ + "/port",
                                  "--messages",  folder_ + "/received.jsonl",
                                  "--lifetime",  "300"};
  all.insert(all.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // argv points into the strings of `all`, so `all` must outlive the spawn call.
  for (std::string& argument : all) argv.push_back(argument.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Only stdout goes to /dev/null; the child's stderr still reaches the test's output.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  // On failure pid_ is reset to -1 so the destructor never signals or waits on a process that was
  // not started.
  if (::posix_spawn(&pid_, kPython, &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
}

RobotStandInPeer::~RobotStandInPeer() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  if (!folder_.empty()) std::filesystem::remove_all(folder_);
}

int RobotStandInPeer::port(int timeout_ms) {
  // A port already read is returned at once; a child that never started gives 0 without polling.
  if (port_ > 0 || pid_ <= 0) return port_;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < deadline) {
    std::ifstream in(folder_ + "/port");
    // A missing or partly written file fails the read, and a value of 0 or below is rejected, so
    // polling continues.
    if (in >> port_ && port_ > 0) return port_;
    port_ = 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // A later call polls again for a full new time-out.
  return 0;
}

std::string RobotStandInPeer::url(const std::string& path_and_query) {
  // The authority's certificate names localhost and 127.0.0.1.
  return "https://127.0.0.1:" + std::to_string(port()) + path_and_query;
}

std::vector<nlohmann::json> RobotStandInPeer::received() const {
  std::vector<nlohmann::json> lines;
  std::ifstream in(folder_ + "/received.jsonl");
  for (std::string line; std::getline(in, line);) {
    // With exceptions off, a line that is not JSON becomes a discarded value instead of throwing,
    // and it then fails the tests' is_object check.
    lines.push_back(nlohmann::json::parse(line, nullptr, false));
  }
  return lines;
}

}  // namespace brimlow::testing_support
