#include "notify/robots.h"

#include <algorithm>

#include "notify/robot_queue.h"
#include "notify/robot_wire.h"

namespace brimlow {

struct Robots::Robot {
  RobotTarget target;
  RobotQueue queue;
};

namespace {

bool same_target(const RobotTarget& a, const RobotTarget& b) {
  return a.kind == b.kind && a.webhook == b.webhook && a.secret == b.secret;
}

}  // namespace

std::int64_t Robots::unix_ms_now() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

Robots::Robots(RobotPost post, AlertLog log, Now now, UnixMsNow unix_ms)
    : post_(std::move(post)),
      log_(std::move(log)),
      now_(std::move(now)),
      unix_ms_(std::move(unix_ms)) {}

Robots::~Robots() = default;

void Robots::set_targets(const std::vector<RobotTarget>& targets, const std::string& keyword) {
  if (sending_) {  // called from a pump run inside a request: once that send is over
    deferred_targets_ = std::make_pair(targets, keyword);
    return;
  }
  std::vector<std::unique_ptr<Robot>> kept;
  for (const RobotTarget& target : targets) {
    const auto known = std::find_if(robots_.begin(), robots_.end(), [&](const auto& robot) {
      return robot && same_target(robot->target, target);
    });
    if (known != robots_.end()) {
      kept.push_back(std::move(*known));
    } else {
      kept.push_back(std::make_unique<Robot>(Robot{target, RobotQueue(robot_limits(target.kind))}));
    }
  }
  for (const auto& left : robots_) {
    if (left && !left->queue.empty()) {
      log_.robot_dropped(robot_name(left->target.kind), left->queue.waiting(),
                         "its settings were taken out or changed");
    }
  }
  robots_ = std::move(kept);
  keyword_ = keyword;
}

void Robots::say(const std::string& text, const PumpEvents& pump) {
  for (const auto& robot : robots_) robot->queue.push(text);
  deliver_due(pump);
}

void Robots::deliver_due(const PumpEvents& pump) {
  if (sending_) return;
  sending_ = true;
  for (const auto& robot : robots_) deliver(*robot, pump);
  sending_ = false;
  if (deferred_targets_) {
    const auto [targets, keyword] = std::move(*deferred_targets_);
    deferred_targets_.reset();
    set_targets(targets, keyword);
  }
}

void Robots::deliver(Robot& robot, const PumpEvents& pump) {
  const char* name = robot_name(robot.target.kind);
  // Summaries are made to fit the wire's limit with the keyword in front of them.
  const std::size_t keyword_bytes = robot_text(keyword_, std::string()).size();
  const std::size_t text_limit =
      keyword_bytes < kRobotTextLimit ? kRobotTextLimit - keyword_bytes : 0;
  while (const auto outgoing = robot.queue.take_due(now_(), text_limit)) {
    const std::string text = robot_text(keyword_, outgoing->text);
    const RobotAttempt attempt = post_robot_text(post_, robot.target, text, unix_ms_(), pump);
    if (attempt.delivered) {
      robot.queue.delivered();
      log_.robot_delivered(name, outgoing->messages, text.size() > kRobotTextLimit);
      continue;
    }
    const RobotClock::time_point failed_at = now_();
    const RobotQueue::Failure failure = robot.queue.failed(failed_at);
    if (failure.gave_up) {
      log_.robot_gave_up(name, failure.given_up, attempt.failure);
    } else {
      const auto pause =
          std::chrono::duration_cast<std::chrono::seconds>(failure.retry_at - failed_at);
      log_.robot_not_delivered(name, attempt.failure, pause.count());
    }
    return;
  }
}

void Robots::log_waiting_at_exit() const {
  for (const auto& robot : robots_) {
    if (!robot->queue.empty()) {
      log_.robot_dropped(robot_name(robot->target.kind), robot->queue.waiting(),
                         "the program ended");
    }
  }
}

bool Robots::idle() const {
  return std::all_of(robots_.begin(), robots_.end(),
                     [](const auto& robot) { return robot->queue.empty(); });
}

}  // namespace brimlow
