/*
 * Reads the notification settings from the shared settings file. Each line the mail does not claim
 * is checked by its key, and a valid value replaces the default in NotifySettings. take()
 * dispatches by key: it stores plain settings directly and collects robot webhooks and secrets
 * into a map, which add_robots() turns into robot targets once every line is read. Each rejected
 * line adds a problem, and the problems are joined into one text that names the file, while the
 * settings still carry every accepted value. read_notify_settings() finds and reads the file
 * first, then wipes its text after parsing.
 */
#include "notify/notify_settings.h"

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <utility>

#include "mail/settings_file.h"

namespace brimlow {
namespace {

// More days ahead than any certificate lives; keeps the arithmetic far from overflow.
constexpr int kMostWarnDays = 3650;

// Why a value cannot be used; empty when it can.
using Check = std::function<std::string(const std::string& value)>;

bool is_valid_utf8(const std::string& text) {
  for (std::size_t at = 0; at < text.size();) {
    const auto lead = static_cast<unsigned char>(text[at]);
    // The sequence length comes from the lead byte. Bytes 0x80 to 0xC1 (continuation bytes and the
    // always-overlong C0 and C1) and bytes from 0xF5 up give 0 and fail.
    std::size_t length = lead < 0x80 ? 1 : lead >= 0xC2 && lead <= 0xDF ? 2
                                         : lead >= 0xE0 && lead <= 0xEF ? 3
                                         : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                                        : 0;
    if (length == 0 || at + length > text.size()) return false;
    // Keeps the lead byte's payload bits: 0x7F >> 2 = 0x1F for two bytes, 0x0F for three and 0x07
    // for four.
    std::uint32_t code = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
      const auto next = static_cast<unsigned char>(text[at + i]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    // Overlong forms, surrogates and code points past U+10FFFF.
    constexpr std::uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    // E0 80 80 decodes to 0, which is below 0x800, and so fails. ED A0 80 decodes to U+D800 and F4
    // 90 80 80 to 0x110000, and both fail as well.
    if (code < kLeast[length] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) {
      return false;
    }
    at += length;
  }
  return true;
}

bool has_control_or_space(const std::string& text) {
  return std::any_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7f; });
}

bool is_ascii(const std::string& text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string https_address_problem(const std::string& value) {
  if (value.rfind("https://", 0) != 0) {
    return "must be an https:// address (the robot's secrets and messages never travel in "
           "plain text)";
  }
  if (value.size() == 8 || has_control_or_space(value) || !is_ascii(value)) {
    return "must be a whole https:// address without blanks";
  }
  return {};
}

// WeCom takes the whole address or only the key at its end.
std::string wecom_problem(const std::string& value) {
  if (value.find("://") != std::string::npos) return https_address_problem(value);
  const bool key_like = std::all_of(value.begin(), value.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
  return key_like ? std::string()
                  : "must be the robot's https:// address or only its key (letters, digits "
                    "and '-')";
}

std::string secret_problem(const std::string& value) {
  return has_control_or_space(value) || !is_ascii(value)
             ? "must be the secret as the robot's page shows it (ASCII, no blanks)"
             : std::string();
}

std::string keyword_problem(const std::string& value) {
  return is_valid_utf8(value) ? std::string() : "is not UTF-8 text";
}

std::optional<bool> yes_or_no(const std::string& value) {
  if (value == "yes") return true;
  if (value == "no") return false;
  return std::nullopt;
}

std::optional<bool> per_address(const std::string& value) {
  if (value == "per_address") return true;
  if (value == "shared") return false;
  return std::nullopt;
}

// "21,7,1", in any order, blanks allowed around the commas; "off" for none.
std::optional<std::vector<int>> warn_days(const std::string& value) {
  std::vector<int> days;
  if (value == "off") return days;
  std::size_t start = 0;
  // Runs once more after the last comma, so a trailing comma yields an empty item and fails. start
  // passes the end only after the last item has been read.
  while (start <= value.size()) {
    std::size_t end = value.find(',', start);
    if (end == std::string::npos) end = value.size();
    std::string item = value.substr(start, end - start);
    // Trims blanks and tabs. An all-blank item is erased whole and then rejected as empty.
    item.erase(0, item.find_first_not_of(" \t"));
    item.erase(item.find_last_not_of(" \t") + 1);
    // Allowing at most four digits keeps stoi far from overflow, and the range check below then
    // holds each value to 1..3650.
    if (item.empty() || item.size() > 4 || item.find_first_not_of("0123456789") != std::string::npos)
      return std::nullopt;
    const int day = std::stoi(item);
    if (day < 1 || day > kMostWarnDays) return std::nullopt;
    days.push_back(day);
    start = end + 1;
  }
  // Sorts descending and removes repeats: "7, 21,7" becomes {21, 7}. "off" has already returned an
  // empty list before this point.
  std::sort(days.begin(), days.end(), std::greater<>());
  days.erase(std::unique(days.begin(), days.end()), days.end());
  return days;
}

// Reads one key's value into `settings`; why it cannot, or empty.
std::string take(NotifySettings& settings, std::map<std::string, std::string>& robot_values,
                 const std::string& key, const std::string& value) {
  if (key == "notify_recovery") {
    const std::optional<bool> on = yes_or_no(value);
    if (!on) return "notify_recovery '" + value + "' must be yes or no";
    settings.notify_recovery = *on;
  } else if (key == "mail_alerts") {
    const std::optional<bool> on = per_address(value);
    if (!on) return "mail_alerts '" + value + "' must be per_address or shared";
    settings.mail_per_address = *on;
  } else if (key == "cert_warn_days") {
    std::optional<std::vector<int>> days = warn_days(value);
    if (!days) {
      return "cert_warn_days '" + value + "' must be off or whole days from 1 to " +
             std::to_string(kMostWarnDays) + ", separated by commas (e.g. 21,7,1)";
    }
    settings.cert_warn_days = std::move(*days);
  } else if (key == "parallel_checks") {
    // Allowing two digits at most means stoi cannot overflow, and "0", "65" and "x" all reach the
    // range error.
    const bool digits = !value.empty() && value.size() <= 2 &&
                        value.find_first_not_of("0123456789") == std::string::npos;
    const int checks = digits ? std::stoi(value) : 0;
    if (checks < 1 || checks > 64) {
      return "parallel_checks '" + value + "' must be a whole number from 1 to 64";
    }
    settings.parallel_checks = checks;
  } else {
    static const std::map<std::string, Check> kChecks = {
        {"wecom_webhook", wecom_problem},     {"dingtalk_webhook", https_address_problem},
        {"feishu_webhook", https_address_problem}, {"dingtalk_secret", secret_problem},
        {"feishu_secret", secret_problem},    {"robot_keyword", keyword_problem}};
    // std::map::at throws for a key outside these six, so the caller may pass only notice keys
    // that the branches above do not handle.
    if (const std::string why = kChecks.at(key)(value); !why.empty()) return key + " " + why;
    if (key == "robot_keyword") {
      settings.robot_keyword = value;
    } else {
      // Webhooks and secrets wait here because whether a secret can be used depends on its
      // webhook, which may come on a later line.
      robot_values[key] = value;
    }
  }
  return {};
}

void add_robots(NotifySettings& settings, std::map<std::string, std::string>& values,
                std::vector<std::string>& problems) {
  struct Kind {
    RobotKind kind;
    const char* webhook;
    const char* secret;  // nullptr: the robot signs nothing
  };
  // Targets are appended in this fixed order, whatever the order of the lines in the file.
  for (const Kind& kind : {Kind{RobotKind::kWeCom, "wecom_webhook", nullptr},
                           Kind{RobotKind::kDingTalk, "dingtalk_webhook", "dingtalk_secret"},
                           Kind{RobotKind::kFeishu, "feishu_webhook", "feishu_secret"}}) {
    // WeCom has no secret key, so has_secret stays false for it.
    const bool has_secret = kind.secret != nullptr && values.count(kind.secret) != 0;
    if (values.count(kind.webhook) == 0) {
      // A secret alone adds no robot and is reported as a problem, while a webhook alone adds a
      // robot with no secret.
      if (has_secret) {
        problems.push_back(std::string(kind.secret) + " without " + kind.webhook +
                           ": no robot to sign for");
      }
      continue;
    }
    RobotTarget target;
    target.kind = kind.kind;
    target.webhook = values[kind.webhook];
    if (has_secret) target.secret = values[kind.secret];
    settings.robots.push_back(std::move(target));
  }
}

}  // namespace

NotifySettingsRead parse_notify_settings(const std::string& utf8, const std::string& path) {
  NotifySettingsRead read;
  std::vector<std::string> problems;
  std::map<std::string, std::string> robot_values;
  std::map<std::string, int> line_of;
  for (const SettingsLine& line : settings_lines(utf8)) {
    const std::string where = "line " + std::to_string(line.number) + ": ";
    if (!line.fault.empty()) {
      problems.push_back(where + line.fault);
    } else if (is_mail_setting_key(line.key)) {
      continue;  // the mail account's, read by the mail
    } else if (!is_notice_setting_key(line.key)) {
      problems.push_back(where + "unknown key '" + line.key + "'");
    } else if (line_of.count(line.key) != 0) {
      problems.push_back(where + "'" + line.key + "' given a second time; line " +
                         std::to_string(line_of[line.key]) + " holds the one in force");
    } else {
      line_of[line.key] = line.number;
      // An empty value is refused here, so take() never sees one. A refused value leaves the
      // default as it was.
      std::string why = line.value.empty()
                            ? "missing value for '" + line.key + "'"
                            : take(read.settings, robot_values, line.key, line.value);
      if (!why.empty()) problems.push_back(where + why + "; the default stays");
    }
  }
  // Runs after all lines are read, so a webhook and its secret pair up whichever of them comes
  // first in the file.
  add_robots(read.settings, robot_values, problems);
  if (!problems.empty()) {
    read.problem = "settings file " + path + ": ";
    for (std::size_t i = 0; i < problems.size(); ++i) {
      read.problem += (i == 0 ? "" : "; ") + problems[i];
    }
  }
  return read;
}

NotifySettingsRead read_notify_settings(const std::vector<std::string>& places) {
  SettingsFileRead file = read_settings_file(places);
  // If no file exists at any of the places, no problem is set and the defaults hold.
  if (file.path.empty()) {
    NotifySettingsRead read;
    read.file = SettingsFileState::kNoFile;
    return read;
  }
  if (file.file.status != PrivateFileRead::Status::kRead) {
    NotifySettingsRead read;
    read.file = SettingsFileState::kUnusable;
    read.problem = unusable_settings_file("settings file " + file.path, file);
    return read;
  }
  if (file.file.content.empty()) {
    // What an editor that writes in place leaves for a moment; nobody means it.
    NotifySettingsRead read;
    read.file = SettingsFileState::kUnusable;
    read.problem = "settings file " + file.path + " is empty";
    return read;
  }
  NotifySettingsRead read = parse_notify_settings(file.file.content, file.path);
  // The content, which can hold webhook keys and secrets, is overwritten once parsed, while the
  // parsed settings keep their own copies of the values.
  std::fill(file.file.content.begin(), file.file.content.end(), '\0');
  return read;
}

}  // namespace brimlow
