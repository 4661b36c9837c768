/*
 * Sends one test text to each configured robot in order and prints a line per robot. Returns
 * kNoRobot for an empty list, kRobotRefused if any robot failed, and kRobotsTookIt otherwise.
 */
#include "tools/robot_check.h"

#include "notify/robot_wire.h"

namespace brimlow {

int check_robots(const NotifySettings& settings, const RobotPost& post, std::int64_t unix_ms,
                 std::ostream& out) {
  if (settings.robots.empty()) {
    out << "No robot configured: add wecom_webhook, dingtalk_webhook or feishu_webhook to the "
           "settings file.\n";
    return kNoRobot;
  }
  const std::string text =
      robot_text(settings.robot_keyword, "Brimlow 测试消息：这个机器人能收到网址监控的提醒。");
  int verdict = kRobotsTookIt;
  for (const RobotTarget& target : settings.robots) {
    const RobotAttempt attempt = post_robot_text(post, target, text, unix_ms);
    out << robot_name(target.kind) << ": " << (attempt.delivered ? "sent" : attempt.failure)
        << '\n';
    // A failure does not stop the loop, so every robot is still tried.
    if (!attempt.delivered) verdict = kRobotRefused;
  }
  return verdict;
}

}  // namespace brimlow
