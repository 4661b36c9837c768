/*
 * Parses, writes and chooses the mail account held in the settings file. parse_mail_account_file
 * turns the text, split by settings_lines, into a MailAccount or a failure naming its line.
 * mail_keys_text and settings_file_with_account write an account back and keep the file's other
 * lines. choose_mail_account reads the first file found at the places and falls back to the
 * built-in account. MailAccountSource calls it afresh for each alert and remembers the last path
 * and file stamp, so report_once can tell a repeated problem from a changed file.
 */
#include "mail/mail_account_file.h"

#include <algorithm>
#include <map>
#include <utility>

#include "base/codepage.h"

namespace brimlow {
namespace {

bool is_ascii(const std::string& text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Any byte at or below space (0x20) counts, and so does DEL, so a host or sender holding a blank
// or a control byte is refused.
bool has_control_or_space(const std::string& text) {
  return std::any_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7f; });
}

// Capping the text at five digits keeps the sum within int. The largest text that passes, 99999,
// is then range-checked: "70000" parses but fails the 65535 bound, and "0" fails the lower one.
// Signs and blanks are refused as non-digits.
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

// The match is exact and case-sensitive, so "TLS" or "StartTLS" is refused.
std::optional<SmtpTlsMode> parse_tls(const std::string& text) {
  if (text == "off") return SmtpTlsMode::kOff;
  if (text == "starttls") return SmtpTlsMode::kStartTls;
  if (text == "tls") return SmtpTlsMode::kTls;
  return std::nullopt;
}

// A link from the file in the card's code page; nothing when GBK cannot carry it.
std::optional<Text> link_in_gbk(const std::string& utf8) {
  // ASCII bytes are the same in GBK, so no conversion is needed.
  if (is_ascii(utf8)) return utf8;
  std::optional<Text> gbk_text = decode_to_gbk(Bytes(utf8.begin(), utf8.end()), "UTF-8");
  // The round trip back to UTF-8 must give the input again. A conversion that dropped or replaced
  // a character is refused rather than quietly changing the link.
  if (!gbk_text || utf8_from_gbk(*gbk_text) != utf8) return std::nullopt;
  return gbk_text;
}

// Turns a link back into UTF-8 for writing the file; ASCII text is returned as it is.
std::string link_in_utf8(const Text& gbk_text) {
  return is_ascii(gbk_text) ? gbk_text : utf8_from_gbk(gbk_text);
}

// What the set-up tool puts at the file's top: the first two lines. The earlier tool's
// first line is known too, so a rewrite does not keep it.
constexpr const char* kHeaderLines[] = {
    "# Brimlow's settings: brimlow-mail-setup writes the mail keys and keeps the rest.",
    "# Keep this file private to you (chmod 600): it holds the password or its command.",
    "# Brimlow's mail account: alerts go out through it (written by brimlow-mail-setup)."};

// Only the first two lines are written. The third is listed only so that is_header_line drops it
// on a rewrite.
std::string header() { return std::string(kHeaderLines[0]) + '\n' + kHeaderLines[1] + '\n'; }

bool is_header_line(std::string line) {
  // Lines split on LF alone keep a CRLF file's CR, which must be removed before the exact
  // comparison.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return std::find(std::begin(kHeaderLines), std::end(kHeaderLines), line) !=
         std::end(kHeaderLines);
}

// The mail keys' lines for `account`.
std::string mail_keys_text(const MailAccount& account) {
  std::string text = "host = " + account.host + "\n";
  text += "port = " + std::to_string(account.port) + "\n";
  text += std::string("tls = ") + smtp_tls_mode_name(account.tls_mode) + "\n";
  text += "sender = " + account.sender + "\n";
  // Exactly one password key is written, and the command takes precedence. This matches the
  // parser's rule that the two keys exclude each other.
  if (!account.password_command.empty()) {
    text += "password_command = " + account.password_command + "\n";
  } else {
    text += "password = " + account.password + "\n";
  }
  // Empty links are left out. Links held in GBK are turned back into the file's UTF-8.
  if (!account.site_url.empty()) text += "site_url = " + link_in_utf8(account.site_url) + "\n";
  if (!account.contact_url.empty()) {
    text += "contact_url = " + link_in_utf8(account.contact_url) + "\n";
  }
  return text;
}

// Gives a result with no account and no_mail_keys false, which callers read as a refusal.
MailAccountParse failed(std::string why) {
  MailAccountParse result;
  result.failure = std::move(why);
  return result;
}

}  // namespace

MailAccountParse parse_mail_account_file(const std::string& utf8, const MailAccount& built_in) {
  std::map<std::string, std::string> values;
  std::map<std::string, int> line_of;  // names the line of a value found wrong later
  // Lines are checked in file order and the first fault stops the parse, so the line reported is
  // the earliest bad one.
  for (const SettingsLine& line : settings_lines(utf8)) {
    const std::string where = "line " + std::to_string(line.number) + ": ";
    if (!line.fault.empty()) return failed(where + line.fault);
    // The notices' keys are notify_settings' to judge: a bad one never stops the mail.
    if (is_notice_setting_key(line.key)) continue;
    if (!is_mail_setting_key(line.key)) {
      return failed(where + "unknown key '" + line.key + "' (keys: " + known_setting_keys() + ")");
    }
    // An empty value is refused here, so the later checks can assume that each stored key has
    // text.
    if (line.value.empty()) return failed(where + "missing value for '" + line.key + "'");
    // emplace keeps the first value and returns false on a repeat. For example, a second 'port'
    // line fails at that second line.
    if (!values.emplace(line.key, line.value).second) {
      return failed(where + "'" + line.key + "' given a second time");
    }
    line_of[line.key] = line.number;
  }
  // Only notice keys, or nothing, were found. This is not a failure: the built-in account stays in
  // force.
  if (values.empty()) {
    MailAccountParse result;
    result.no_mail_keys = true;
    return result;
  }

  // These messages name no line because the key is absent. A partial account is refused rather
  // than mixed with built-in values.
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

  // Called only for keys present in values, so line_of holds a number for each of them.
  const auto at = [&line_of](const char* key) {
    return "line " + std::to_string(line_of[key]) + ": ";
  };
  MailAccount account;
  // An account from the file has no enciphered credential. MailAccount gives this field no default
  // member initializer, so it is set to zero here.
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
  // operator[] yields an empty string for the key that was not given, so after the checks above
  // exactly one of these two is non-empty.
  account.password = values["password"];
  account.password_command = values["password_command"];
  // The links start as the built-in ones and are replaced only by links the file names.
  account.site_url = built_in.site_url;
  account.contact_url = built_in.contact_url;
  for (auto [key, target] :
       {std::pair{"site_url", &account.site_url}, std::pair{"contact_url", &account.contact_url}}) {
    if (values.count(key) == 0) continue;
    // Each link the file names must survive the GBK round trip. The first one that cannot fails
    // the parse with its line number.
    std::optional<Text> link = link_in_gbk(values[key]);
    if (!link) return failed(at(key) + key + " holds characters the alert's GBK text cannot carry");
    *target = std::move(*link);
  }
  MailAccountParse result;
  result.account = std::move(account);
  return result;
}

std::string format_mail_account_file(const MailAccount& account) {
  // Writes only the header and the account's keys. settings_file_with_account is the variant that
  // keeps the file's other lines.
  return header() + mail_keys_text(account);
}

std::string settings_file_with_account(const std::string& existing, const MailAccount& account) {
  std::string kept;
  bool placed = false;
  // A leading UTF-8 byte-order mark is skipped and is not written back, because the header now
  // comes first.
  std::size_t start = existing.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0;
  // When the text ends in a newline, start equals the size after the last LF, so no extra empty
  // line is produced.
  while (start < existing.size()) {
    std::size_t end = existing.find('\n', start);
    if (end == std::string::npos) end = existing.size();
    const std::string line = existing.substr(start, end - start);
    start = end + 1;
    // Header lines from either tool are dropped; header() puts the current two back at the top.
    if (is_header_line(line)) continue;
    const std::string key = settings_line_key(line);
    // A link the account does not name is the user's, not the account's: it stays.
    const bool kept_link = (key == "site_url" && account.site_url.empty()) ||
                           (key == "contact_url" && account.contact_url.empty());
    // Every mail key line is dropped, and the account's whole block is written once, at the first
    // of them. If host is on the third line and port on the fifth, the block goes at the third and
    // nothing at the fifth.
    if (is_mail_setting_key(key) && !kept_link) {
      // The new account goes where the old one began.
      if (!placed) kept += mail_keys_text(account);
      placed = true;
      continue;
    }
    kept += line + '\n';
  }
  if (placed) return header() + kept;
  // With no mail key found, the account block follows the header, then a blank line, then the kept
  // lines. For example, "robot_keyword = x" becomes the header, the account keys, an empty line
  // and that line.
  return header() + mail_keys_text(account) + (kept.empty() ? "" : "\n" + kept);
}

std::vector<std::string> mail_account_file_places() {
  return settings_file_paths(settings_places());
}

MailAccountChoice choose_mail_account(const MailAccount& built_in,
                                      const std::vector<std::string>& places) {
  MailAccountChoice choice;
  // The built-in account is the answer unless a file is found and parses.
  choice.account = built_in;
  SettingsFileRead read = read_settings_file(places);
  // No file at any place: source stays kBuiltIn and path stays empty.
  if (read.path.empty()) return choice;
  choice.path = read.path;
  choice.stamp = read.file.stamp;
  // Once a file exists, the choice starts as refused and only a successful parse raises it. An
  // unreadable file never falls back to the built-in account or to a later place.
  choice.source = MailAccountChoice::Source::kRefused;
  if (read.file.status != PrivateFileRead::Status::kRead) {
    choice.failure = unusable_settings_file("mail account file " + read.path, read);
    return choice;
  }
  MailAccountParse parsed = parse_mail_account_file(read.file.content, built_in);
  // The text may hold the password, so its bytes are overwritten with NULs as soon as parsing is
  // done.
  std::fill(read.file.content.begin(), read.file.content.end(), '\0');
  if (parsed.no_mail_keys) {
    choice.source = MailAccountChoice::Source::kBuiltIn;
  } else if (!parsed.account) {
    choice.failure = "mail account file " + read.path + ": " + parsed.failure;
  } else {
    choice.source = MailAccountChoice::Source::kFile;
    choice.account = std::move(*parsed.account);
  }
  return choice;
}

MailAccountSource MailAccountSource::fixed(MailAccount account) {
  // With no places and no report callback, choose_mail_account finds no file and returns the given
  // account every time, and report_once writes nothing.
  return MailAccountSource(std::move(account), {}, {});
}

MailAccountSource::MailAccountSource(MailAccount built_in, std::vector<std::string> places,
                                     Report report)
    : built_in_(std::move(built_in)), places_(std::move(places)), report_(std::move(report)) {}

AccountForAlert MailAccountSource::account_for_alert() {
  // The places are read afresh on every call, so a file edited between alerts takes effect at the
  // next alert.
  MailAccountChoice choice = choose_mail_account(built_in_, places_);
  // A settings file without mail keys leaves the built-in account: its password is not the
  // file's.
  last_path_ = choice.source == MailAccountChoice::Source::kBuiltIn ? std::string() : choice.path;
  // The stamp is kept in every case so that report_once's key follows the state of the file.
  last_stamp_ = choice.stamp;
  AccountForAlert result;
  // A refusal is returned on every call for the caller's log, but report_once writes to standard
  // error only when the message or the file changes.
  if (choice.source == MailAccountChoice::Source::kRefused) {
    result.refusal = std::move(choice.failure);
    report_once(result.refusal + "; no alert is sent until it is fixed");
    return result;
  }
  result.account = std::move(choice.account);
  return result;
}

std::string MailAccountSource::report_password_failure(const Text& reason) {
  // last_path_ is empty whenever the built-in account was handed out, including when a file
  // existed but held no mail keys.
  const std::string whose = last_path_.empty() ? std::string("the built-in mail account")
                                               : "mail account file " + last_path_;
  std::string message = whose + ": " + reason;
  report_once(message + "; no alert is sent until it is fixed");
  return message;
}

// Forgetting the last report means the next failure, even an identical one, is reported again.
void MailAccountSource::password_succeeded() { reported_.clear(); }

void MailAccountSource::report_once(const std::string& message) {
  // The same message about the same state of the same file has been told already.
  const FileStamp& s = last_stamp_;
  // The key joins the message, the path and every stamp field. Any change to the file's device,
  // inode, size, modification time or mode therefore counts as a new state and is reported again,
  // even with the same message.
  const std::string key = message + '\n' + last_path_ + '\n' + std::to_string(s.device) + ':' +
                          std::to_string(s.inode) + ':' + std::to_string(s.size) + ':' +
                          std::to_string(s.modified_ns) + ':' + std::to_string(s.mode);
  if (key == reported_) return;
  reported_ = key;
  // A fixed source has no callback, but the key is still remembered.
  if (report_) report_(message);
}

}  // namespace brimlow
