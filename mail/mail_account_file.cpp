#include "mail/mail_account_file.h"

#include <algorithm>
#include <map>
#include <utility>

#include "base/codepage.h"
#include "platform/process.h"

namespace brimlow {
namespace {

// Far above any real account file; a larger one is not an account file.
constexpr std::size_t kMaxFileBytes = 64 * 1024;

constexpr const char* kKeys[] = {
    "host", "port", "tls", "sender", "password", "password_command", "site_url", "contact_url"};

// Blanks, and the stray CR of a file that went through two line-end conversions.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::string trimmed(const std::string& text) {
  std::size_t first = 0;
  std::size_t last = text.size();
  while (first < last && is_blank(text[first])) ++first;
  while (last > first && is_blank(text[last - 1])) --last;
  return text.substr(first, last - first);
}

bool is_ascii(const std::string& text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool has_control_or_space(const std::string& text) {
  return std::any_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7f; });
}

std::optional<int> parse_port(const std::string& text) {
  if (text.empty() || text.size() > 5) return std::nullopt;
  int port = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    port = port * 10 + (c - '0');
  }
  if (port < 1 || port > 65535) return std::nullopt;
  return port;
}

std::optional<SmtpTlsMode> parse_tls(const std::string& text) {
  if (text == "off") return SmtpTlsMode::kOff;
  if (text == "starttls") return SmtpTlsMode::kStartTls;
  if (text == "tls") return SmtpTlsMode::kTls;
  return std::nullopt;
}

// A link from the file in the card's code page; nothing when GBK cannot carry it.
std::optional<Text> link_in_gbk(const std::string& utf8) {
  if (is_ascii(utf8)) return utf8;
  std::optional<Text> gbk_text = decode_to_gbk(Bytes(utf8.begin(), utf8.end()), "UTF-8");
  if (!gbk_text || utf8_from_gbk(*gbk_text) != utf8) return std::nullopt;
  return gbk_text;
}

std::string link_in_utf8(const Text& gbk_text) {
  return is_ascii(gbk_text) ? gbk_text : utf8_from_gbk(gbk_text);
}

// The set-up command that writes the file at `place` anew, private to the user.
std::string setup_command_for(const std::string& place) {
  return place == user_mail_account_file() ? std::string("brimlow-mail-setup")
                                           : "brimlow-mail-setup --file " + place;
}

MailAccountParse failed(std::string why) {
  MailAccountParse result;
  result.failure = std::move(why);
  return result;
}

}  // namespace

MailAccountParse parse_mail_account_file(const std::string& utf8, const MailAccount& built_in) {
  std::map<std::string, std::string> values;
  std::map<std::string, int> line_of;  // names the line of a value found wrong later
  std::size_t start = 0;
  // A byte-order mark, as some Windows editors write.
  if (utf8.rfind("\xEF\xBB\xBF", 0) == 0) start = 3;
  for (int number = 1; start <= utf8.size(); ++number) {
    std::size_t end = utf8.find('\n', start);
    if (end == std::string::npos) end = utf8.size();
    std::string line = utf8.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::string where = "line " + std::to_string(number) + ": ";
    line = trimmed(line);
    if (line.empty() || line[0] == '#') continue;
    if (line.find('\0') != std::string::npos) return failed(where + "holds a NUL byte");
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos) return failed(where + "expected \"key = value\"");
    const std::string key = trimmed(line.substr(0, equals));
    const std::string value = trimmed(line.substr(equals + 1));
    if (std::find(std::begin(kKeys), std::end(kKeys), key) == std::end(kKeys)) {
      return failed(where + "unknown key '" + key +
                    "' (keys: host, port, tls, sender, password, password_command, site_url, "
                    "contact_url)");
    }
    if (value.empty()) return failed(where + "missing value for '" + key + "'");
    if (!values.emplace(key, value).second) {
      return failed(where + "'" + key + "' given a second time");
    }
    line_of[key] = number;
  }

  for (const char* required : {"host", "port", "tls", "sender"}) {
    if (values.count(required) == 0) return failed(std::string("no '") + required + "' line");
  }
  const bool has_password = values.count("password") != 0;
  const bool has_command = values.count("password_command") != 0;
  if (has_password && has_command) {
    return failed("both 'password' and 'password_command' given; keep one of them");
  }
  if (!has_password && !has_command) {
    return failed("no 'password' or 'password_command' line");
  }

  const auto at = [&line_of](const char* key) {
    return "line " + std::to_string(line_of[key]) + ": ";
  };
  MailAccount account;
  account.xor_constant = 0;
  account.host = values["host"];
  if (!is_ascii(account.host) || has_control_or_space(account.host)) {
    return failed(at("host") + "host '" + values["host"] +
                  "' must be a plain host name or IPv4 address (an internationalised name in "
                  "its xn-- form)");
  }
  const std::optional<int> port = parse_port(values["port"]);
  if (!port)
    return failed(at("port") + "port '" + values["port"] + "' is not a port number (1 to 65535)");
  account.port = *port;
  const std::optional<SmtpTlsMode> tls = parse_tls(values["tls"]);
  if (!tls) return failed(at("tls") + "tls '" + values["tls"] + "' must be off, starttls or tls");
  account.tls_mode = *tls;
  account.sender = values["sender"];
  if (!is_ascii(account.sender) || has_control_or_space(account.sender)) {
    return failed(at("sender") + "sender '" + values["sender"] +
                  "' must be a plain ASCII mail address");
  }
  account.password = values["password"];
  account.password_command = values["password_command"];
  account.site_url = built_in.site_url;
  account.contact_url = built_in.contact_url;
  for (auto [key, target] :
       {std::pair{"site_url", &account.site_url}, std::pair{"contact_url", &account.contact_url}}) {
    if (values.count(key) == 0) continue;
    std::optional<Text> link = link_in_gbk(values[key]);
    if (!link) return failed(at(key) + key + " holds characters the alert's GBK text cannot carry");
    *target = std::move(*link);
  }
  MailAccountParse result;
  result.account = std::move(account);
  return result;
}

std::string format_mail_account_file(const MailAccount& account) {
  std::string text =
      "# Brimlow's mail account: alerts go out through it (written by brimlow-mail-setup).\n"
      "# Keep this file private to you (chmod 600): it holds the password or its command.\n";
  text += "host = " + account.host + "\n";
  text += "port = " + std::to_string(account.port) + "\n";
  text += std::string("tls = ") + smtp_tls_mode_name(account.tls_mode) + "\n";
  text += "sender = " + account.sender + "\n";
  if (!account.password_command.empty()) {
    text += "password_command = " + account.password_command + "\n";
  } else {
    text += "password = " + account.password + "\n";
  }
  if (!account.site_url.empty()) text += "site_url = " + link_in_utf8(account.site_url) + "\n";
  if (!account.contact_url.empty()) {
    text += "contact_url = " + link_in_utf8(account.contact_url) + "\n";
  }
  return text;
}

std::vector<std::string> mail_account_file_places() {
  std::vector<std::string> places;
  const std::string program_folder = program_directory_path();
  if (!program_folder.empty()) {
    places.push_back(path_in_folder(program_folder, kPortableAccountFileName));
  }
  const std::string user_file = user_mail_account_file();
  if (!user_file.empty()) places.push_back(user_file);
  return places;
}

std::string user_mail_account_file() {
  const std::string folder = user_config_folder();
  return folder.empty() ? std::string() : path_in_folder(folder, kUserAccountFileName);
}

MailAccountChoice choose_mail_account(const MailAccount& built_in,
                                      const std::vector<std::string>& places) {
  MailAccountChoice choice;
  choice.account = built_in;
  for (const std::string& place : places) {
    PrivateFileRead file = read_private_file(place, kMaxFileBytes);
    if (file.status == PrivateFileRead::Status::kMissing) continue;
    choice.path = place;
    choice.stamp = file.stamp;
    choice.source = MailAccountChoice::Source::kRefused;
    switch (file.status) {
      case PrivateFileRead::Status::kOpenToOthers:
        choice.failure = "mail account file " + place +
                         " may be read or changed by other users, so it is not used: " +
                         file.failure + ". Fix: " +
                         (file.quick_fix.empty() ? "" : file.quick_fix + ", or ") +
                         "write it anew with " + setup_command_for(place);
        return choice;
      case PrivateFileRead::Status::kFailed:
        choice.failure = "mail account file " + place + " cannot be used: " + file.failure;
        return choice;
      case PrivateFileRead::Status::kMissing:
      case PrivateFileRead::Status::kRead:
        break;
    }
    MailAccountParse parsed = parse_mail_account_file(file.content, built_in);
    std::fill(file.content.begin(), file.content.end(), '\0');
    if (!parsed.account) {
      choice.failure = "mail account file " + place + ": " + parsed.failure;
      return choice;
    }
    choice.source = MailAccountChoice::Source::kFile;
    choice.account = std::move(*parsed.account);
    return choice;
  }
  return choice;
}

MailAccountSource MailAccountSource::fixed(MailAccount account) {
  return MailAccountSource(std::move(account), {}, {});
}

MailAccountSource::MailAccountSource(MailAccount built_in, std::vector<std::string> places,
                                     Report report)
    : built_in_(std::move(built_in)), places_(std::move(places)), report_(std::move(report)) {}

AccountForAlert MailAccountSource::account_for_alert() {
  MailAccountChoice choice = choose_mail_account(built_in_, places_);
  last_path_ = choice.path;
  last_stamp_ = choice.stamp;
  AccountForAlert result;
  if (choice.source == MailAccountChoice::Source::kRefused) {
    result.refusal = std::move(choice.failure);
    report_once(result.refusal + "; no alert is sent until it is fixed");
    return result;
  }
  result.account = std::move(choice.account);
  return result;
}

std::string MailAccountSource::report_password_failure(const Text& reason) {
  const std::string whose = last_path_.empty() ? std::string("the built-in mail account")
                                               : "mail account file " + last_path_;
  std::string message = whose + ": " + reason;
  report_once(message + "; no alert is sent until it is fixed");
  return message;
}

void MailAccountSource::password_succeeded() { reported_.clear(); }

void MailAccountSource::report_once(const std::string& message) {
  // The same message about the same state of the same file has been told already.
  const FileStamp& s = last_stamp_;
  const std::string key = message + '\n' + last_path_ + '\n' + std::to_string(s.device) + ':' +
                          std::to_string(s.inode) + ':' + std::to_string(s.size) + ':' +
                          std::to_string(s.modified_ns) + ':' + std::to_string(s.mode);
  if (key == reported_) return;
  reported_ = key;
  if (report_) report_(message);
}

}  // namespace brimlow
