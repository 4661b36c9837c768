#include "notify/robots.h"

#include <algorithm>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "notify/robot_queue.h"
#include "notify/robot_wire.h"

namespace brimlow {

// A robot's state is guarded by Robots::mutex_; its thread is the last member, so it ends
// before the rest goes.
struct Robots::Robot {
  explicit Robot(RobotTarget t) : target(std::move(t)), queue(robot_limits(target.kind)) {}

  const RobotTarget target;
  RobotQueue queue;
  std::condition_variable_any wake;
  bool serving = false;  // its thread runs
  bool poked = false;    // new work, or the clock moved: look again before resting
  bool resting = false;  // nothing to do before the next due time
  std::jthread worker;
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

Robots::~Robots() { stop_all(); }

// Asks every thread to stop first, then joins them: the posts under way end side by side.
void Robots::stop_all() {
  std::vector<Robot*> robots;
  {
    const std::lock_guard<std::mutex> hold(mutex_);
    for (const auto& robot : robots_) robots.push_back(robot.get());
  }
  // Not under the lock: the threads take it on their way out.
  for (Robot* robot : robots) robot->worker.request_stop();
  for (Robot* robot : robots) {
    if (robot->worker.joinable()) robot->worker.join();
  }
}

void Robots::set_targets(const std::vector<RobotTarget>& targets, const std::string& keyword) {
  std::vector<std::unique_ptr<Robot>> left;
  {
    const std::lock_guard<std::mutex> hold(mutex_);
    std::vector<std::unique_ptr<Robot>> kept;
    for (const RobotTarget& target : targets) {
      const auto known = std::find_if(robots_.begin(), robots_.end(), [&](const auto& robot) {
        return robot && same_target(robot->target, target);
      });
      if (known != robots_.end()) {
        kept.push_back(std::move(*known));
        continue;
      }
      auto robot = std::make_unique<Robot>(target);
      try {
        robot->worker = std::jthread([this, r = robot.get()](std::stop_token stop) {
          serve(*r, std::move(stop));
        });
        robot->serving = true;
      } catch (const std::system_error&) {
        // No thread to be had: its messages wait, and are counted at the end.
      }
      kept.push_back(std::move(robot));
    }
    const std::lock_guard<std::mutex> one_line(log_mutex_);
    for (auto& robot : robots_) {
      if (!robot) continue;
      if (!robot->queue.empty()) {
        log_.robot_dropped(robot_name(robot->target.kind), robot->queue.waiting(),
                           "its settings were taken out or changed");
      }
      left.push_back(std::move(robot));
    }
    robots_ = std::move(kept);
    keyword_ = keyword;
    for (const auto& robot : robots_) {  // the keyword may have changed
      robot->poked = true;
      robot->wake.notify_all();
    }
  }
  // A robot taken out drops its post under way; its thread is gone before this returns.
  for (const auto& robot : left) robot->worker.request_stop();
  left.clear();
}

void Robots::say(const std::string& text) {
  const std::lock_guard<std::mutex> hold(mutex_);
  for (const auto& robot : robots_) {
    robot->queue.push(text);
    robot->poked = true;
    robot->wake.notify_all();
  }
}

void Robots::deliver_due() {
  const std::lock_guard<std::mutex> hold(mutex_);
  for (const auto& robot : robots_) {
    robot->poked = true;
    robot->wake.notify_all();
  }
}

void Robots::serve(Robot& robot, std::stop_token stop) {
  const char* name = robot_name(robot.target.kind);
  std::unique_lock<std::mutex> hold(mutex_);
  while (!stop.stop_requested()) {
    // Summaries are made to fit the wire's limit with the keyword in front of them.
    const std::size_t keyword_bytes = robot_text(keyword_, std::string()).size();
    const std::size_t text_limit =
        keyword_bytes < kRobotTextLimit ? kRobotTextLimit - keyword_bytes : 0;
    const std::optional<RobotQueue::Outgoing> outgoing = robot.queue.take_due(now_(), text_limit);
    if (!outgoing) {
      robot.resting = !robot.poked;
      if (robot.resting) changed_.notify_all();
      const auto woken = [&robot] { return robot.poked; };
      if (const auto due = robot.queue.next_due(now_())) {
        robot.wake.wait_for(hold, stop, *due - now_(), woken);
      } else {
        robot.wake.wait(hold, stop, woken);
      }
      robot.resting = false;
      robot.poked = false;
      continue;
    }
    const std::string text = robot_text(keyword_, outgoing->text);
    hold.unlock();
    const RobotAttempt attempt = post_robot_text(post_, robot.target, text, unix_ms_(), stop);
    hold.lock();
    // A post cut short by the stop is neither taken nor failed: its messages still wait.
    if (!attempt.delivered && stop.stop_requested()) break;
    std::optional<RobotQueue::Failure> failure;
    RobotClock::time_point failed_at{};
    if (attempt.delivered) {
      robot.queue.delivered();
    } else {
      failed_at = now_();
      failure = robot.queue.failed(failed_at);
    }
    hold.unlock();
    {
      const std::lock_guard<std::mutex> one_line(log_mutex_);
      if (!failure) {
        log_.robot_delivered(name, outgoing->messages, text.size() > kRobotTextLimit);
      } else if (failure->gave_up) {
        log_.robot_gave_up(name, failure->given_up, attempt.failure);
      } else {
        const auto pause =
            std::chrono::duration_cast<std::chrono::seconds>(failure->retry_at - failed_at);
        log_.robot_not_delivered(name, attempt.failure, pause.count());
      }
    }
    hold.lock();
  }
  robot.serving = false;
  changed_.notify_all();
}

bool Robots::settled_locked() const {
  return std::all_of(robots_.begin(), robots_.end(), [](const auto& robot) {
    return !robot->serving || (robot->resting && !robot->poked);
  });
}

bool Robots::idle_locked() const {
  return settled_locked() && std::all_of(robots_.begin(), robots_.end(), [](const auto& robot) {
           return robot->queue.empty();
         });
}

bool Robots::idle() const {
  const std::lock_guard<std::mutex> hold(mutex_);
  return idle_locked();
}

bool Robots::wait_idle(std::chrono::milliseconds within) {
  std::unique_lock<std::mutex> hold(mutex_);
  return changed_.wait_for(hold, within, [this] { return idle_locked(); });
}

bool Robots::wait_settled(std::chrono::milliseconds within) {
  std::unique_lock<std::mutex> hold(mutex_);
  return changed_.wait_for(hold, within, [this] { return settled_locked(); });
}

void Robots::log_waiting_at_exit() {
  stop_all();
  const std::lock_guard<std::mutex> hold(mutex_);
  for (const auto& robot : robots_) {
    if (!robot->queue.empty()) {
      log_.robot_dropped(robot_name(robot->target.kind), robot->queue.waiting(),
                         "the program ended");
    }
  }
}

}  // namespace brimlow
