#pragma once
// One robot's queue and its timing, without any I/O: messages leave in the order they came,
// within the robot's rate limit (a sliding minute, and for Feishu a sliding second too);
// messages the limit held back leave together as summaries as soon as it allows, each as
// many whole messages as fit the robot's text limit; a failed attempt is tried again after
// a growing pause, for up to ten minutes, and then the waiting messages are given up.

#include <chrono>
#include <cstddef>
#include <deque>
#include <optional>
#include <string>

#include "notify/notify_settings.h"
#include "notify/robot_wire.h"
#include "notify/robots.h"

namespace brimlow {

struct RobotLimits {
  std::size_t per_minute = 20;
  std::size_t per_second = 0;  // 0: no limit per second
};

RobotLimits robot_limits(RobotKind kind);

// The pause before the n-th retry (n from 1): 5 s doubled each time, at most 160 s.
std::chrono::seconds robot_retry_pause(int retry);
// How long a robot may keep failing before its waiting messages are given up.
inline constexpr std::chrono::minutes kRobotGiveUpAfter{10};

// The one message that stands for `texts` (two or more) held back by the rate limit.
std::string robot_summary(const std::deque<std::string>& texts);

// How many of `texts`, from the front, one summary carries within `limit` bytes: at least
// one (a single message goes as it is, and one over the limit alone is cut on the wire).
std::size_t robot_summary_fits(const std::deque<std::string>& texts, std::size_t limit);

class RobotQueue {
 public:
  using TimePoint = RobotClock::time_point;

  struct Outgoing {
    std::string text;
    std::size_t messages = 1;  // how many queued messages it carries
  };

  struct Failure {
    bool gave_up = false;
    std::size_t given_up = 0;  // messages dropped when it gave up
    TimePoint retry_at{};      // when not given up
  };

  explicit RobotQueue(RobotLimits limits) : limits_(limits) {}

  void push(std::string text);
  bool empty() const { return pending_.empty(); }
  // Messages waiting, those of an attempt under way included.
  std::size_t waiting() const { return pending_.size(); }

  // The message to send now, or none: the queue is empty, a retry pause runs, or the rate
  // limit holds it. Once the limit has held messages back, they leave merged as summaries
  // of at most `text_limit` bytes until the queue is empty again: a backlog too long for
  // one post goes out in several, each under the same limit. Counts the attempt against
  // the limit; `delivered` or `failed` must follow.
  std::optional<Outgoing> take_due(TimePoint now, std::size_t text_limit = kRobotTextLimit);
  void delivered();
  Failure failed(TimePoint now);

  // The earliest time something may be due; none when the queue is empty.
  std::optional<TimePoint> next_due(TimePoint now) const;

 private:
  // When the limit lets the next attempt go (now when it does already).
  TimePoint limit_opens(TimePoint now) const;

  RobotLimits limits_;
  std::deque<std::string> pending_;  // one entry per message, never merged in place
  std::size_t in_flight_ = 0;        // messages the last attempt carried, from the front
  std::deque<TimePoint> attempts_;   // the attempts of the last minute, oldest first
  bool merging_ = false;             // the limit held messages back that still wait
  std::optional<TimePoint> failing_since_;
  int retries_ = 0;
  TimePoint retry_at_{};
};

}  // namespace brimlow
