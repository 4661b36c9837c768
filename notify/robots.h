#pragma once
// The chat robots (WeCom, DingTalk, Feishu): each configured robot has its own queue of
// UTF-8 messages, sent in order within the robot's rate limit (messages the limit holds
// back leave merged into summaries as soon as it allows, split at message boundaries so
// none is cut), and counted delivered only when the robot says so in its answer's body. A message not taken (not reached, refused,
// or answered with a non-zero code) is tried again with growing pauses; after ten minutes
// of failures the robot's waiting messages are given up. Every outcome goes to the alert
// log, with the code and its meaning; never the webhook or the secret.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/pump_events.h"
#include "base/text.h"
#include "notify/alert_log.h"
#include "notify/notify_settings.h"

namespace brimlow {

using RobotClock = std::chrono::steady_clock;

struct RobotRequest {
  std::string url;   // the webhook, signed where the robot wants it in the address
  std::string body;  // JSON, UTF-8
};

struct RobotReply {
  std::string status;  // the status text ("200 OK") or the request's failure text
  int http_code = 0;   // 0 when no response came
  std::string body;
};

// One POST of a JSON body; the product's goes over the checks' HTTPS stack and trust, with
// a 5-second time-out per phase. `test_ca_file`: tests only, an authority to trust in
// place of the system's.
using RobotPost = std::function<RobotReply(const RobotRequest&, const PumpEvents&)>;
RobotPost robot_post_over_https(const Text& test_ca_file = Text());

class Robots {
 public:
  using Now = std::function<RobotClock::time_point()>;
  // The wall clock for the signatures: milliseconds since 1970-01-01 00:00 UTC.
  using UnixMsNow = std::function<std::int64_t()>;
  static std::int64_t unix_ms_now();

  Robots(RobotPost post, AlertLog log, Now now = &RobotClock::now,
         UnixMsNow unix_ms = &Robots::unix_ms_now);
  ~Robots();
  Robots(const Robots&) = delete;
  Robots& operator=(const Robots&) = delete;

  // The robots and keyword in force now (they come at every counted check). A robot
  // whose settings are unchanged keeps its queue; the messages of one taken out (or changed)
  // are dropped, and the log says how many.
  void set_targets(const std::vector<RobotTarget>& targets, const std::string& keyword);

  // Queues `text` for every robot, then sends what the limits allow now.
  void say(const std::string& text, const PumpEvents& pump);

  // Sends what has become due: retries and merged summaries. Cheap when nothing is due.
  void deliver_due(const PumpEvents& pump);

  // Nothing waits in any queue.
  bool idle() const;

  // The program ends without waiting on any robot: the log says how many messages each one
  // still had waiting, so none is lost silently.
  void log_waiting_at_exit() const;

 private:
  struct Robot;
  void deliver(Robot& robot, const PumpEvents& pump);

  RobotPost post_;
  AlertLog log_;
  Now now_;
  UnixMsNow unix_ms_;
  std::vector<std::unique_ptr<Robot>> robots_;
  std::string keyword_;
  bool sending_ = false;  // a pump run inside a request does not start another
  std::optional<std::pair<std::vector<RobotTarget>, std::string>> deferred_targets_;
};

}  // namespace brimlow
