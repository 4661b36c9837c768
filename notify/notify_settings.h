#pragma once
// The settings file's keys for what is said beside the alert mail: the chat robots, the
// mail's own choices and the certificate warnings. All are optional; without them the
// program behaves as it always has.

#include <string>
#include <vector>

namespace brimlow {

enum class RobotKind { kWeCom, kDingTalk, kFeishu };

struct RobotTarget {
  RobotKind kind = RobotKind::kWeCom;
  std::string webhook;  // WeCom: the full address or only its key
  std::string secret;   // DingTalk and Feishu signing; empty: unsigned
  bool operator==(const RobotTarget&) const = default;
};

struct NotifySettings {
  std::vector<RobotTarget> robots;  // the configured ones, WeCom, DingTalk, Feishu in turn
  std::string robot_keyword;        // put into every robot message; may be empty
  bool notify_recovery = false;     // notify_recovery = yes
  bool mail_per_address = false;    // mail_alerts = per_address (default: shared)
  std::vector<int> cert_warn_days{21, 7, 1};  // descending, distinct; empty: off
  int parallel_checks = 1;  // checks of a pass at once, 1 to 64 (1: one after another)
};

// What became of the settings file at one read.
enum class SettingsFileState {
  kRead,      // a file was read whole (or the settings were given)
  kNoFile,    // no settings file at any place
  kUnusable,  // a file is there but was not read whole: it cannot be opened, others may
              // open it, it is too large, or it is empty (an editor saving it, say)
};

struct NotifySettingsRead {
  NotifySettings settings;
  // Empty, or which file and line holds a value that could not be used (that key keeps
  // its default), for the log.
  std::string problem;
  SettingsFileState file = SettingsFileState::kRead;
};

// The settings in force now, from the first settings file found at `places` (the mail
// account's file); the defaults when there is none or it cannot be read (`file` tells
// which).
NotifySettingsRead read_notify_settings(const std::vector<std::string>& places);

// The same from a file's text; `path` names it in `problem`. The mail account's keys are
// passed over; a key neither reader knows is a problem here as well.
NotifySettingsRead parse_notify_settings(const std::string& utf8, const std::string& path);

}  // namespace brimlow
