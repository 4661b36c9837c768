#pragma once
// The user's settings file, brimlow.conf: UTF-8 "key = value" lines, # comment lines and
// blank lines. It holds the mail account (mail_account_file.h reads those keys) and what is
// said beside the alert mail (notify/notify_settings.h reads those). This file holds what
// both readers share: the file's names and places, the privacy rules of its reading, and
// its split into lines.
//
// It is looked for beside the program (a portable copy carries its settings along), then
// in the user's configuration folder. At each place brimlow.conf is read first; the
// earlier name of the mail account file there (brimlow-mail.conf beside the program,
// mail.conf in the user's folder) only when brimlow.conf is absent.

#include <string>
#include <string_view>
#include <vector>

#include "platform/private_files.h"

namespace brimlow {

inline constexpr const char* kSettingsFileName = "brimlow.conf";
// The earlier names, read where brimlow.conf is absent.
inline constexpr const char* kPortableAccountFileName = "brimlow-mail.conf";
inline constexpr const char* kUserAccountFileName = "mail.conf";

struct SettingsPlace {
  std::string file;          // brimlow.conf in that folder
  std::string earlier_file;  // the mail account file's earlier name in the same folder
};

// Beside the program, then the user's configuration folder (either may be missing when the
// system names no such folder).
std::vector<SettingsPlace> settings_places();

// The paths in the order they are tried: each place's file, then its earlier one.
std::vector<std::string> settings_file_paths(const std::vector<SettingsPlace>& places);

// brimlow.conf in the user's configuration folder, where the set-up tool writes by default;
// empty when the system names no home for the user.
std::string user_settings_file();

// The keys of the mail account, and of the notices beside it.
const std::vector<std::string_view>& mail_setting_keys();
const std::vector<std::string_view>& notice_setting_keys();
bool is_mail_setting_key(std::string_view key);
bool is_notice_setting_key(std::string_view key);
// Every key, comma-separated, for the message about an unknown one.
std::string known_setting_keys();

// One line that is not blank and no comment.
struct SettingsLine {
  int number = 0;     // from 1
  std::string key;    // trimmed
  std::string value;  // trimmed; may be empty
  std::string fault;  // not empty: the line is no "key = value" line, and why
};

// The file's lines in order. A leading byte-order mark, blanks around keys and values, and
// CR before LF are not part of them; a # starts a comment only at a line's start.
std::vector<SettingsLine> settings_lines(const std::string& utf8);

// The key of one line of the file as it is written: empty for a blank or comment line, or
// a line without "=".
std::string settings_line_key(const std::string& line);

// The first settings file found at `paths`, read under the privacy rules.
struct SettingsFileRead {
  std::string path;      // empty: no file at any of the paths
  PrivateFileRead file;  // kMissing when `path` is empty
};
SettingsFileRead read_settings_file(const std::vector<std::string>& paths);

// Far above any real settings file; a larger one is not a settings file.
inline constexpr std::size_t kMaxSettingsFileBytes = 64 * 1024;

// Why a file found but not read (open to others, unreadable) cannot be used, with the fix;
// `what` names it, e.g. "mail account file /home/li/.config/brimlow/brimlow.conf".
std::string unusable_settings_file(const std::string& what, const SettingsFileRead& read);

// How the user makes the file at `path`, read as `file` (kOpenToOthers, or kFailed for the
// owner's own file its mode keeps closed), private where it lies, keeping every byte:
// "chmod 600 PATH" where the system has that command, else the set-up tool's --fix-access;
// empty when neither helps.
std::string settings_file_access_fix(const std::string& path, const PrivateFileRead& file);

}  // namespace brimlow
