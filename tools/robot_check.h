#pragma once
// brimlow-mail-setup --test-robots: one test message to each configured chat robot, with
// the robot's verdict per line: "sent", or the answer's code with its meaning in Chinese
// and English (or why the robot was not reached).

#include <cstdint>
#include <ostream>

#include "notify/notify_settings.h"
#include "notify/robots.h"

namespace brimlow {

inline constexpr int kRobotsTookIt = 0;
inline constexpr int kRobotRefused = 1;
inline constexpr int kNoRobot = 3;

// kRobotsTookIt only when every robot took its message; kNoRobot when none is configured.
int check_robots(const NotifySettings& settings, const RobotPost& post, std::int64_t unix_ms,
                 std::ostream& out);

}  // namespace brimlow
