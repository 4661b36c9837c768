#pragma once
// One robot's queue and its timing, without any I/O: messages leave in the order they came,
// within the robot's rate limit (a sliding minute, and for Feishu a sliding second too);
// messages the limit held back leave together as one summary as soon as it allows; a
// failed attempt is tried again after a growing pause, for up to ten minutes, and then the
// waiting messages are given up.

#include <chrono>
#include <cstddef>
#include <deque>
#include <optional>
#include <string>

#include "notify/notify_settings.h"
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
  // Messages waiting, a summary counted as the messages it carries.
  std::size_t waiting() const;

  // The message to send now, or none: the queue is empty, a retry pause runs, or the rate
  // limit holds it (then everything waiting leaves merged once the limit allows). Counts
  // the attempt against the limit; `delivered` or `failed` must follow.
  std::optional<Outgoing> take_due(TimePoint now);
  void delivered();
  Failure failed(TimePoint now);

  // The earliest time something may be due; none when the queue is empty.
  std::optional<TimePoint> next_due(TimePoint now) const;

 private:
  // When the limit lets the next attempt go (now when it does already).
  TimePoint limit_opens(TimePoint now) const;

  RobotLimits limits_;
  std::deque<std::string> pending_;
  std::deque<std::size_t> counts_;  // how many messages each pending entry carries
  std::deque<TimePoint> attempts_;  // the attempts of the last minute, oldest first
  bool held_by_limit_ = false;
  std::optional<TimePoint> failing_since_;
  int retries_ = 0;
  TimePoint retry_at_{};
};

}  // namespace brimlow
