#pragma once
// tests/support/robot_stand_in.py as a child process of a test: one robot service's
// webhook over HTTPS on 127.0.0.1, under the throwaway authority of the test process.
// What it received is read back from its messages file, one JSON object per line.

#include <sys/types.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace brimlow::testing_support {

class RobotStandInPeer {
 public:
  // `kind`: wecom, dingtalk or feishu; `arguments` go to the script as they are
  // (e.g. "--secret", "S", "--script", "code:42").
  RobotStandInPeer(const std::string& kind, const std::vector<std::string>& arguments);
  ~RobotStandInPeer();
  RobotStandInPeer(const RobotStandInPeer&) = delete;
  RobotStandInPeer& operator=(const RobotStandInPeer&) = delete;

  // The port, or 0 when it did not start within the time-out.
  int port(int timeout_ms = 15000);
  std::string url(const std::string& path_and_query);
  std::vector<nlohmann::json> received() const;

 private:
  std::string folder_;
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace brimlow::testing_support
