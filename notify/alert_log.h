#pragma once
// The alert log: one line for each alert's outcome (sent, failed at which step, or not sent
// because the mail account cannot be used), for an unusable account found when
// monitoring is switched on, and for each chat robot's delivery, refusal and give-up. The window says nothing at alert time; this file does.
// Lines are UTF-8 with the local time, and never hold a secret: no password, nor anything
// built from one, is ever handed to this class.

#include <cstddef>
#include <string>
#include <utility>

#include "base/text.h"

namespace brimlow {

inline constexpr const char* kAlertLogFileName = "brimlow.log";

class AlertLog {
 public:
  // Writes nowhere (tools, and tests that do not look at the log).
  AlertLog() = default;
  explicit AlertLog(std::string path) : path_(std::move(path)) {}

  // The program's log: brimlow.log in the user's state folder (platform/log_files.h).
  static AlertLog in_user_state_folder();

  // `url` and `recipients` are the window's GBK texts. `what` names the mail: the alert,
  // or one of the notices beside it ("recovery notice", "certificate warning").
  void sent(const Text& url, const Text& relay, const Text& recipients,
            const std::string& what = "alert");
  // `failure`: the step and the relay's reply, or the network or TLS failure.
  void failed(const Text& url, const Text& relay, const Text& failure,
              const std::string& what = "alert");
  // The account or its password could not be had: `why` names the file and the fault.
  void not_sent(const Text& url, const std::string& why, const std::string& what = "alert");
  void account_unusable_at_switch_on(const std::string& why);
  // A value in the settings file that could not be used (it keeps its default).
  void settings_problem(const std::string& why);
  // The program's own state file could not be read or saved: `why` names it and the fault.
  void state_problem(const std::string& why);

  // The chat robots, named by kind ("WeCom"), never by webhook (it holds the credential).
  // `messages`: how many queued messages the delivered one carried (a summary: several).
  // `cut`: a single message longer than the robot takes went out cut short.
  void robot_delivered(const std::string& robot, std::size_t messages, bool cut = false);
  // `why`: the answer's code with its meaning, or why the robot was not reached.
  void robot_not_delivered(const std::string& robot, const std::string& why,
                           long long retry_in_seconds);
  void robot_gave_up(const std::string& robot, std::size_t messages, const std::string& why);
  // Waiting messages that will not be sent, and why (the program ended, say).
  void robot_dropped(const std::string& robot, std::size_t messages,
                     const std::string& why) const;

  const std::string& path() const { return path_; }

 private:
  // A log that cannot be written never stops an alert: the line is dropped.
  void write(const std::string& text) const;

  std::string path_;
};

// The longest text a line holds; a longer one is cut at a character's start.
inline constexpr std::size_t kAlertLogTextLimit = 2000;

// One line of the log: "<when>  <text>" and its line feed, the text made one line of valid
// UTF-8 (line breaks and other control characters become spaces, bytes that are not UTF-8
// become '?') no longer than kAlertLogTextLimit.
std::string alert_log_line(const std::string& when, const std::string& text);

}  // namespace brimlow
