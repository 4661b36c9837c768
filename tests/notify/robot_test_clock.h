#pragma once
// The robots' clock as a test moves it: read from the robots' own threads, so atomic.

#include <atomic>

#include "notify/robots.h"

namespace brimlow::testing_support {

class RobotTestClock {
 public:
  RobotClock::time_point now() const { return now_.load(); }
  void advance(RobotClock::duration by) { now_.store(now_.load() + by); }
  Robots::Now reader() const {
    return [this] { return now(); };
  }

 private:
  std::atomic<RobotClock::time_point> now_{RobotClock::time_point{}};
};

}  // namespace brimlow::testing_support
