#pragma once
// A stop request that comes by itself a moment after the start, from a thread of its own:
// how the engine's stop reaches a wait that is already under way.

#include <chrono>
#include <stop_token>
#include <thread>

namespace brimlow::testing_support {

// Far below every time-out the stop tests use, far above a scheduler's hiccup.
inline constexpr std::chrono::milliseconds kStopAfter{150};
// How soon a stopped wait must have ended, counted from the start: generous on purpose.
inline constexpr std::chrono::milliseconds kStoppedWithin{1000};

class StopSoon {
 public:
  explicit StopSoon(std::chrono::milliseconds delay = kStopAfter)
      : started_(std::chrono::steady_clock::now()),
        timer_([this, delay] {
          std::this_thread::sleep_for(delay);
          source_.request_stop();
        }) {}
  ~StopSoon() { timer_.join(); }
  StopSoon(const StopSoon&) = delete;
  StopSoon& operator=(const StopSoon&) = delete;

  std::stop_token token() const { return source_.get_token(); }
  std::chrono::steady_clock::duration elapsed() const {
    return std::chrono::steady_clock::now() - started_;
  }

 private:
  std::stop_source source_;
  std::chrono::steady_clock::time_point started_;
  std::thread timer_;
};

}  // namespace brimlow::testing_support
