#pragma once
// The mail account's keys of the settings file (settings_file.h), so an installed program
// takes the user's own mail account without a rebuild:
//
//   host = smtp.example.org
//   port = 465
//   tls = tls                      (off, starttls or tls)
//   sender = monitor@example.org   (also the login name)
//   password = ...                 or   password_command = secret-tool lookup ...
//   site_url = https://example.org/          (optional)
//   contact_url = https://example.org/contact (optional)
//
// A file that names none of these keys (robots only, say) leaves the built-in account in
// force; one that names some must hold a whole account. The other keys are read by
// notify/notify_settings.h; a key that neither knows refuses the file. It is read afresh
// for every alert, so a fixed file takes effect without a restart.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/text.h"
#include "mail/mail_account.h"
#include "mail/settings_file.h"
#include "platform/private_files.h"

namespace brimlow {

struct MailAccountParse {
  std::optional<MailAccount> account;
  // No account: what is wrong, e.g. "line 3: unknown key 'hots'"; empty when the file
  // names no mail key at all (`no_mail_keys`).
  Text failure;
  bool no_mail_keys = false;  // the built-in account applies
};

// Reads the file's text. Host and sender must be ASCII (the SMTP client speaks no
// internationalised mail); the links become GBK for the card; the password is kept in the
// file's UTF-8 bytes, which is what servers take for a login. The links default to
// `built_in`'s.
MailAccountParse parse_mail_account_file(const std::string& utf8, const MailAccount& built_in);

// The file's text for an account, the inverse of the parser.
std::string format_mail_account_file(const MailAccount& account);

// The set-up tool's rewrite of a settings file: `existing` (a file's text, may be empty)
// with its mail keys replaced by `account`'s, in the place of the first of them; every
// other line, comments and the other keys included, stays as it was. A link (site_url,
// contact_url) that `account` leaves empty stays as the file has it.
std::string settings_file_with_account(const std::string& existing, const MailAccount& account);

// Where the file is looked for, first match wins (settings_file_paths(settings_places())).
std::vector<std::string> mail_account_file_places();

struct MailAccountChoice {
  enum class Source {
    kBuiltIn,  // no file at any place, or the one at `path` names no mail key
    kFile,     // `account` comes from the file at `path`
    kRefused,  // the file at `path` cannot be used: `failure` says why and how to fix it
  };
  Source source = Source::kBuiltIn;
  MailAccount account;
  std::string path;
  Text failure;
  FileStamp stamp;
};

// The account in force now: the first file found at `places`, else `built_in`.
MailAccountChoice choose_mail_account(const MailAccount& built_in,
                                      const std::vector<std::string>& places);

// What the account source has for one alert: the account, or why there is none.
struct AccountForAlert {
  std::optional<MailAccount> account;
  std::string refusal;  // no account: which file, what is wrong with it, how to fix it
};

// The account for each alert. What stops an alert comes back to the caller as text, every
// time, for its log; standard error (the report) hears of it once per change of the file
// rather than at every alert.
class MailAccountSource {
 public:
  using Report = std::function<void(const std::string& message)>;

  // Always `account`: no file is looked for (tests, tools given an account).
  static MailAccountSource fixed(MailAccount account);

  MailAccountSource(MailAccount built_in, std::vector<std::string> places, Report report);

  // Reads the places again; no account when the file is refused.
  AccountForAlert account_for_alert();

  // The password of the account last handed out could not be had. Returns the message
  // (whose password, and why), which is also reported like a broken file. A later success
  // makes the next failure reported again.
  std::string report_password_failure(const Text& reason);
  void password_succeeded();

  // The account file last looked at; empty when there was none (the built-in account).
  const std::string& last_path() const { return last_path_; }

 private:
  void report_once(const std::string& message);

  MailAccount built_in_;
  std::vector<std::string> places_;
  Report report_;
  // What was last reported, with the file's state then; empty while all is well.
  std::string reported_;
  std::string last_path_;
  FileStamp last_stamp_;
};

}  // namespace brimlow
