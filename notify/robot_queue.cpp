#include "notify/robot_queue.h"

#include <algorithm>
#include <numeric>

namespace brimlow {
namespace {

constexpr std::chrono::seconds kMinute{60};
constexpr std::chrono::seconds kSecond{1};
constexpr std::chrono::seconds kFirstPause{5};
constexpr std::chrono::seconds kLongestPause{160};

// When fewer than `limit` of `attempts` (oldest first) fall within `window` before a time:
// the moment the limit-th latest one leaves the window.
RobotClock::time_point window_opens(const std::deque<RobotClock::time_point>& attempts,
                                    std::size_t limit, std::chrono::seconds window,
                                    RobotClock::time_point now) {
  if (limit == 0) return now;
  const auto in_window = static_cast<std::size_t>(
      std::count_if(attempts.begin(), attempts.end(), [&](auto at) { return at + window > now; }));
  if (in_window < limit) return now;
  return attempts[attempts.size() - limit] + window;
}

}  // namespace

RobotLimits robot_limits(RobotKind kind) {
  // WeCom and DingTalk allow 20 a minute (DingTalk blocks a robot for ten minutes past
  // that); Feishu allows more a minute but only 5 a second.
  if (kind == RobotKind::kFeishu) return {20, 5};
  return {20, 0};
}

std::chrono::seconds robot_retry_pause(int retry) {
  std::chrono::seconds pause = kFirstPause;
  for (int i = 1; i < retry && pause < kLongestPause; ++i) pause *= 2;
  return std::min(pause, kLongestPause);
}

std::string robot_summary(const std::deque<std::string>& texts) {
  std::string summary =
      "以下 " + std::to_string(texts.size()) + " 条消息因机器人的发送频率限制而合并发送：";
  std::size_t number = 0;
  for (const std::string& text : texts) {
    summary += "\n(" + std::to_string(++number) + ") " + text;
  }
  return summary;
}

std::size_t RobotQueue::waiting() const {
  return std::accumulate(counts_.begin(), counts_.end(), std::size_t{0});
}

void RobotQueue::push(std::string text) {
  pending_.push_back(std::move(text));
  counts_.push_back(1);
}

RobotQueue::TimePoint RobotQueue::limit_opens(TimePoint now) const {
  return std::max(window_opens(attempts_, limits_.per_minute, kMinute, now),
                  window_opens(attempts_, limits_.per_second, kSecond, now));
}

std::optional<RobotQueue::Outgoing> RobotQueue::take_due(TimePoint now) {
  if (pending_.empty()) return std::nullopt;
  if (failing_since_ && now < retry_at_) return std::nullopt;
  while (!attempts_.empty() && attempts_.front() + kMinute <= now) attempts_.pop_front();
  if (limit_opens(now) > now) {
    held_by_limit_ = true;
    return std::nullopt;
  }
  if (held_by_limit_ && pending_.size() > 1) {
    const std::size_t messages = std::accumulate(counts_.begin(), counts_.end(), std::size_t{0});
    std::string summary = robot_summary(pending_);
    pending_.assign(1, std::move(summary));
    counts_.assign(1, messages);
  }
  held_by_limit_ = false;
  attempts_.push_back(now);
  return Outgoing{pending_.front(), counts_.front()};
}

void RobotQueue::delivered() {
  if (!pending_.empty()) {
    pending_.pop_front();
    counts_.pop_front();
  }
  failing_since_.reset();
  retries_ = 0;
}

RobotQueue::Failure RobotQueue::failed(TimePoint now) {
  Failure failure;
  if (!failing_since_) failing_since_ = now;
  const TimePoint give_up_at = *failing_since_ + kRobotGiveUpAfter;
  if (now >= give_up_at) {
    failure.gave_up = true;
    failure.given_up = std::accumulate(counts_.begin(), counts_.end(), std::size_t{0});
    pending_.clear();
    counts_.clear();
    failing_since_.reset();
    retries_ = 0;
    held_by_limit_ = false;
    return failure;
  }
  retry_at_ = std::min(now + robot_retry_pause(++retries_), give_up_at);
  failure.retry_at = retry_at_;
  return failure;
}

std::optional<RobotQueue::TimePoint> RobotQueue::next_due(TimePoint now) const {
  if (pending_.empty()) return std::nullopt;
  TimePoint due = now;
  if (failing_since_) due = std::max(due, retry_at_);
  return std::max(due, limit_opens(due));
}

}  // namespace brimlow
