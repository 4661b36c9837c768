#pragma once
// brimlow-mail-setup's command line: each flag answers one question the tool would
// otherwise ask.

#include <optional>
#include <string>
#include <vector>

namespace brimlow {

struct MailSetupOptions {
  std::optional<std::string> host;
  std::optional<int> port;
  std::optional<std::string> tls;  // off, starttls or tls
  std::optional<std::string> sender;
  bool password_stdin = false;
  std::optional<std::string> password_command;
  std::optional<std::string> test_to;
  std::optional<std::string> site_url;  // the links of the alert's card; the file's stay
  std::optional<std::string> contact_url;  // when not given
  std::optional<std::string> file;
  bool keep_failed = false;
  // A settings file that cannot be read is replaced, after a copy of it is kept beside it.
  bool discard_unreadable = false;
  bool test_robots = false;  // only the chat robots' test message, no mail set-up
  bool fix_access = false;   // only make the settings file private where it lies
  bool help = false;
};

struct MailSetupOptionsParse {
  std::optional<MailSetupOptions> options;
  std::string failure;  // no options: what is wrong with the command line
};

MailSetupOptionsParse parse_mail_setup_options(const std::vector<std::string>& arguments);

// Why the account file cannot keep `password` as typed (it trims the blanks at a value's
// ends), with what to do instead; empty when it can, and for an empty password.
std::string password_refusal(const std::string& password);

// The usage text; `default_file` is where the account file goes without --file (the
// user's configuration folder of this system).
std::string mail_setup_usage(const std::string& default_file);

}  // namespace brimlow
