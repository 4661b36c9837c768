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
  std::optional<std::string> file;
  bool keep_failed = false;
  bool help = false;
};

struct MailSetupOptionsParse {
  std::optional<MailSetupOptions> options;
  std::string failure;  // no options: what is wrong with the command line
};

MailSetupOptionsParse parse_mail_setup_options(const std::vector<std::string>& arguments);

inline constexpr const char* kMailSetupUsage =
    "usage: brimlow-mail-setup [--host HOST] [--port PORT] [--tls off|starttls|tls]\n"
    "                          [--sender ADDRESS] [--password-stdin | --password-command CMD]\n"
    "                          [--test-to MAILBOX] [--file PATH] [--keep-failed]\n"
    "Asks for what the flags do not give, checks the account (connect, TLS, login, one test\n"
    "alert to MAILBOX) and, when the check passed, writes the mail account file that Brimlow's\n"
    "alerts use (by default ~/.config/brimlow/mail.conf, mode 0600).\n"
    "Exit status: 0 written after a passing check, 1 the check failed, 2 wrong usage.\n";

}  // namespace brimlow
