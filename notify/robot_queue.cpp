/*
 * Keeps one robot's pending messages and decides, from the times passed in, when the next attempt
 * may go. take_due drops attempts older than a minute, asks limit_opens (the later of the minute
 * and second windows) whether one may go, and hands out the front message or a summary of as many
 * as fit. delivered or failed must then settle that attempt. next_due tells a caller how long it
 * may sleep.
 */
#include "notify/robot_queue.h"

#include <algorithm>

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
  // A limit of 0 means no limit, as robot_limits gives per_second for WeCom and DingTalk.
  if (limit == 0) return now;
  const auto in_window = static_cast<std::size_t>(
      std::count_if(attempts.begin(), attempts.end(), [&](auto at) { return at + window > now; }));
  if (in_window < limit) return now;
  // Attempts are oldest first, so the limit-th from the back is the one that must age out: with
  // limit 20 and 20 attempts in the last minute, the first one plus 60 s.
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
  // Retry 1 gives 5 s, 2 gives 10 s, then 20, 40 and 80 s, and 160 s from the sixth on; a retry
  // below 1 gets 5 s.
  for (int i = 1; i < retry && pause < kLongestPause; ++i) pause *= 2;
  return std::min(pause, kLongestPause);
}

namespace {

std::string summary_heading(std::size_t count) {
  return "以下 " + std::to_string(count) + " 条消息因机器人的发送频率限制而合并发送：";
}

std::string summary_entry(std::size_t number, const std::string& text) {
  return "\n(" + std::to_string(number) + ") " + text;
}

std::string summary_of(const std::deque<std::string>& texts, std::size_t count) {
  std::string summary = summary_heading(count);
  for (std::size_t i = 0; i < count; ++i) summary += summary_entry(i + 1, texts[i]);
  return summary;
}

}  // namespace

std::string robot_summary(const std::deque<std::string>& texts) {
  return summary_of(texts, texts.size());
}

std::size_t robot_summary_fits(const std::deque<std::string>& texts, std::size_t limit) {
  std::size_t entries = 0;  // the bytes of the numbered entries so far
  std::size_t count = 1;
  // Grows the summary while the heading for next + 1 entries plus all their entries stays within
  // limit; the heading is rebuilt each time because its count may gain a digit. If the second
  // entry already overflows, count stays 1 and the front message goes alone.
  for (std::size_t next = 1; next < texts.size(); ++next) {
    if (count == 1) entries = summary_entry(1, texts[0]).size();
    entries += summary_entry(next + 1, texts[next]).size();
    if (summary_heading(next + 1).size() + entries > limit) break;
    count = next + 1;
  }
  return count;
}

void RobotQueue::push(std::string text) { pending_.push_back(std::move(text)); }

RobotQueue::TimePoint RobotQueue::limit_opens(TimePoint now) const {
  return std::max(window_opens(attempts_, limits_.per_minute, kMinute, now),
                  window_opens(attempts_, limits_.per_second, kSecond, now));
}

std::optional<RobotQueue::Outgoing> RobotQueue::take_due(TimePoint now, std::size_t text_limit) {
  if (pending_.empty()) return std::nullopt;
  if (failing_since_ && now < retry_at_) return std::nullopt;
  while (!attempts_.empty() && attempts_.front() + kMinute <= now) attempts_.pop_front();
  if (limit_opens(now) > now) {
    merging_ = true;
    return std::nullopt;
  }
  attempts_.push_back(now);
  // Only a backlog the limit held back is merged; otherwise each message goes alone.
  in_flight_ = merging_ ? robot_summary_fits(pending_, text_limit) : 1;
  if (in_flight_ == 1) return Outgoing{pending_.front(), 1};
  return Outgoing{summary_of(pending_, in_flight_), in_flight_};
}

void RobotQueue::delivered() {
  const std::size_t taken = std::min(in_flight_, pending_.size());
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(taken));
  in_flight_ = 0;
  if (pending_.empty()) merging_ = false;
  failing_since_.reset();
  retries_ = 0;
}

RobotQueue::Failure RobotQueue::failed(TimePoint now) {
  Failure failure;
  if (!failing_since_) failing_since_ = now;
  const TimePoint give_up_at = *failing_since_ + kRobotGiveUpAfter;
  if (now >= give_up_at) {
    failure.gave_up = true;
    failure.given_up = pending_.size();
    pending_.clear();
    in_flight_ = 0;
    failing_since_.reset();
    retries_ = 0;
    merging_ = false;
    return failure;
  }
  // The pause is capped at the give-up time, so the last retry lands as the ten minutes end and a
  // failure then gives up.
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
