/*
 * Locates, reads and splits the settings file that the mail account and the notice settings share.
 * settings_places and settings_file_paths give the search order, and read_settings_file takes the
 * first path where a file exists. settings_lines turns the text into numbered key and value pairs,
 * which the parsers check against the two key lists. unusable_settings_file and
 * settings_file_access_fix turn a read that cannot be used into a message with a fix.
 */
#include "mail/settings_file.h"

#include <algorithm>

#include "platform/process.h"

namespace brimlow {
namespace {

// Blanks, and the stray CR of a file that went through two line-end conversions.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// Newlines are not trimmed because callers have already split on LF. An all-blank text becomes
// empty.
std::string trimmed(const std::string& text) {
  std::size_t first = 0;
  std::size_t last = text.size();
  while (first < last && is_blank(text[first])) ++first;
  while (last > first && is_blank(text[last - 1])) --last;
  return text.substr(first, last - first);
}

bool listed(const std::vector<std::string_view>& keys, std::string_view key) {
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

SettingsPlace place_in(const std::string& folder, const char* earlier_name) {
  // Pairs the current file name with the name the earlier tool used in the same folder.
  return {path_in_folder(folder, kSettingsFileName), path_in_folder(folder, earlier_name)};
}

// The set-up tool's command that makes the file at `path` private where it lies.
std::string fix_access_command_for(const std::string& path) {
  const std::string command = "brimlow-mail-setup --fix-access";
  return path == user_settings_file() ? command : command + " --file " + path;
}

}  // namespace

std::vector<SettingsPlace> settings_places() {
  std::vector<SettingsPlace> places;
  const std::string program_folder = program_directory_path();
  // The program's folder comes before the user's configuration folder, so a portable file takes
  // precedence. A folder that cannot be found is skipped.
  if (!program_folder.empty()) places.push_back(place_in(program_folder, kPortableAccountFileName));
  const std::string user_folder = user_config_folder();
  if (!user_folder.empty()) places.push_back(place_in(user_folder, kUserAccountFileName));
  return places;
}

std::vector<std::string> settings_file_paths(const std::vector<SettingsPlace>& places) {
  std::vector<std::string> paths;
  for (const SettingsPlace& place : places) {
    // Within a place, the current name is tried before the earlier one. The order is program
    // current, program earlier, user current, user earlier.
    paths.push_back(place.file);
    paths.push_back(place.earlier_file);
  }
  return paths;
}

std::string user_settings_file() {
  const std::string folder = user_config_folder();
  return folder.empty() ? std::string() : path_in_folder(folder, kSettingsFileName);
}

const std::vector<std::string_view>& mail_setting_keys() {
  static const std::vector<std::string_view> keys = {
      "host", "port", "tls", "sender", "password", "password_command", "site_url", "contact_url"};
  return keys;
}

const std::vector<std::string_view>& notice_setting_keys() {
  static const std::vector<std::string_view> keys = {
      "wecom_webhook", "dingtalk_webhook", "dingtalk_secret", "feishu_webhook", "feishu_secret",
      "robot_keyword", "notify_recovery",  "mail_alerts",     "cert_warn_days",
      "parallel_checks"};
  return keys;
}

bool is_mail_setting_key(std::string_view key) { return listed(mail_setting_keys(), key); }

bool is_notice_setting_key(std::string_view key) { return listed(notice_setting_keys(), key); }

std::string known_setting_keys() {
  std::string text;
  // Mail keys come first, then notice keys, joined by commas for the unknown-key message.
  for (const auto* keys : {&mail_setting_keys(), &notice_setting_keys()}) {
    for (const std::string_view key : *keys) {
      if (!text.empty()) text += ", ";
      text += key;
    }
  }
  return text;
}

std::vector<SettingsLine> settings_lines(const std::string& utf8) {
  std::vector<SettingsLine> lines;
  std::size_t start = 0;
  // A byte-order mark, as some Windows editors write.
  if (utf8.rfind("\xEF\xBB\xBF", 0) == 0) start = 3;
  // The numbers count every line, blanks and comments included, so they match an editor's line
  // numbers. The <= bound also visits the empty text after a final newline, which is then skipped
  // as blank.
  for (int number = 1; start <= utf8.size(); ++number) {
    std::size_t end = utf8.find('\n', start);
    if (end == std::string::npos) end = utf8.size();
    const std::string line = trimmed(utf8.substr(start, end - start));
    start = end + 1;
    // Only a '#' at the start of the trimmed line makes a comment. A '#' later in the line stays
    // part of the value.
    if (line.empty() || line[0] == '#') continue;
    SettingsLine entry;
    entry.number = number;
    const std::size_t equals = line.find('=');
    // The NUL check comes first, so such a line is a fault even if it has an equals sign. Only the
    // first '=' splits, so a value may hold more of them.
    if (line.find('\0') != std::string::npos) {
      entry.fault = "holds a NUL byte";
    } else if (equals == std::string::npos) {
      entry.fault = "expected \"key = value\"";
    } else {
      entry.key = trimmed(line.substr(0, equals));
      entry.value = trimmed(line.substr(equals + 1));
    }
    lines.push_back(std::move(entry));
  }
  return lines;
}

std::string settings_line_key(const std::string& line) {
  const std::string text = trimmed(line);
  const std::size_t equals = text.find('=');
  // Comments, blank lines and lines without '=' have no key and return empty, which matches no
  // setting key.
  if (text.empty() || text[0] == '#' || equals == std::string::npos) return {};
  return trimmed(text.substr(0, equals));
}

SettingsFileRead read_settings_file(const std::vector<std::string>& paths) {
  SettingsFileRead read;
  for (const std::string& path : paths) {
    read.file = read_private_file(path, kMaxSettingsFileBytes);
    // Only a missing file moves the search on. A file that exists but cannot be read, or is open
    // to others, is returned so the caller refuses it.
    if (read.file.status == PrivateFileRead::Status::kMissing) continue;
    read.path = path;
    return read;
  }
  // No file anywhere: path stays empty and the last missing read is cleared.
  read.file = {};
  return read;
}

std::string settings_file_access_fix(const std::string& path, const PrivateFileRead& file) {
  // Every fix keeps the file's bytes: a new file would lose the keys nobody asked about.
  if (!file.quick_fix.empty()) return file.quick_fix;
  if (file.status != PrivateFileRead::Status::kOpenToOthers) return std::string();
  if (file.owned_by_caller) {
    return "make it private to you with " + fix_access_command_for(path) +
           ", which keeps every byte";
  }
  return "it must be your own: copy its lines into a new file of yours in its place, "
         "readable by you only";
}

std::string unusable_settings_file(const std::string& what, const SettingsFileRead& read) {
  const PrivateFileRead& file = read.file;
  // For a file open to others the fix is never empty, so the Fix part is always present. Other
  // statuses add one only when a fix is known.
  if (file.status == PrivateFileRead::Status::kOpenToOthers) {
    return what + " may be read or changed by other users, so it is not used: " + file.failure +
           ". Fix: " + settings_file_access_fix(read.path, file);
  }
  const std::string fix = settings_file_access_fix(read.path, file);
  return what + " cannot be used: " + file.failure + (fix.empty() ? "" : ". Fix: " + fix);
}

}  // namespace brimlow
