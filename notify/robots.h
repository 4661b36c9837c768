#pragma once
// The chat robots (WeCom, DingTalk, Feishu): each configured robot has its own queue of
// UTF-8 messages, sent in order within the robot's rate limit (messages the limit holds
// back leave merged into summaries as soon as it allows, split at message boundaries so
// none is cut), and counted delivered only when the robot says so in its answer's body. A message not taken (not reached, refused,
// or answered with a non-zero code) is tried again with growing pauses; after ten minutes
// of failures the robot's waiting messages are given up. Every outcome goes to the alert
// log, with the code and its meaning; never the webhook or the secret.
// Each robot's queue is served by a thread of its own: saying never waits on a robot, and a
// robot that does not answer holds neither the caller nor the other robots.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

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
// a 5-second time-out per phase. A stop request must end it within a few tens of
// milliseconds (as a failure). `test_ca_file`: tests only, an authority to trust in place
// of the system's.
using RobotPost = std::function<RobotReply(const RobotRequest&, const std::stop_token&)>;
RobotPost robot_post_over_https(const Text& test_ca_file = Text());

// Thread-safe: say, set_targets and the waits may come from any thread.
class Robots {
 public:
  using Now = std::function<RobotClock::time_point()>;
  // The wall clock for the signatures: milliseconds since 1970-01-01 00:00 UTC.
  using UnixMsNow = std::function<std::int64_t()>;
  static std::int64_t unix_ms_now();

  // `now` and `unix_ms` are called from the robots' threads.
  Robots(RobotPost post, AlertLog log, Now now = &RobotClock::now,
         UnixMsNow unix_ms = &Robots::unix_ms_now);
  // Stops every robot's thread: a post under way is asked to stop, never waited out.
  ~Robots();
  Robots(const Robots&) = delete;
  Robots& operator=(const Robots&) = delete;

  // The robots and keyword in force now (they come at every counted check). A robot
  // whose settings are unchanged keeps its queue; the messages of one taken out (or changed)
  // are dropped, and the log says how many.
  void set_targets(const std::vector<RobotTarget>& targets, const std::string& keyword);

  // Queues `text` for every robot and returns at once; each robot's thread sends it when
  // the robot's limits allow.
  void say(const std::string& text);

  // Has every robot look again at what is due now. Only needed when the clock given to the
  // constructor jumps (tests): with the real clock each robot wakes at its next due time.
  void deliver_due();

  // Nothing waits in any queue and no robot is busy.
  bool idle() const;
  // Waits until idle, at most `within`; whether it is.
  bool wait_idle(std::chrono::milliseconds within);
  // Waits until no robot has anything to do before its next due time (a retry pause or the
  // rate limit), at most `within`; whether none has.
  bool wait_settled(std::chrono::milliseconds within);

  // The program ends without waiting on any robot: stops every robot's thread (a post under
  // way is asked to stop and counts as waiting), then the log says how many messages each
  // one still had waiting, so none is lost silently. Nothing is sent afterwards.
  void log_waiting_at_exit();

 private:
  struct Robot;
  void serve(Robot& robot, std::stop_token stop);
  bool settled_locked() const;
  bool idle_locked() const;
  void stop_all();

  RobotPost post_;
  AlertLog log_;
  Now now_;
  UnixMsNow unix_ms_;
  mutable std::mutex mutex_;  // guards everything below, and every robot's state
  std::condition_variable changed_;  // a robot went to rest or finished a post
  std::vector<std::unique_ptr<Robot>> robots_;
  std::string keyword_;
  std::mutex log_mutex_;  // one robot's log line at a time
};

}  // namespace brimlow
