/*
 * Parses brimlow-mail-setup's arguments into MailSetupOptions, tests whether the account file can
 * keep a password, and builds the usage text. Parsing walks left to right: switch flags set a
 * bool, and value flags take the next argument into an optional. The first error returns a parse
 * with failure set and no options. Rules that span several flags are checked after the loop.
 * password_refusal round-trips the password through format_mail_account_file and
 * parse_mail_account_file, wiping the copies it made.
 */
#include "tools/mail_setup_options.h"

#include <algorithm>

#include "mail/mail_account.h"
#include "mail/mail_account_file.h"

namespace brimlow {

MailSetupOptionsParse parse_mail_setup_options(const std::vector<std::string>& arguments) {
  MailSetupOptionsParse result;
  MailSetupOptions options;
  // Each early return goes through fail, so result.options stays empty whenever failure is set.
  const auto fail = [&result](std::string why) {
    result.failure = std::move(why);
    return result;
  };
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& flag = arguments[i];
    if (flag == "--password-stdin") {
      options.password_stdin = true;
      continue;
    }
    if (flag == "--keep-failed") {
      options.keep_failed = true;
      continue;
    }
    if (flag == "--test-robots") {
      options.test_robots = true;
      continue;
    }
    if (flag == "--discard-unreadable") {
      options.discard_unreadable = true;
      continue;
    }
    if (flag == "--fix-access") {
      options.fix_access = true;
      continue;
    }
    if (flag == "--help" || flag == "-h") {
      options.help = true;
      continue;
    }
    // Maps each string-valued flag to its field. Anything else yields nullptr, including --port,
    // whose field is an optional int handled apart.
    std::optional<std::string>* target = flag == "--host"               ? &options.host
                                         : flag == "--tls"              ? &options.tls
                                         : flag == "--sender"           ? &options.sender
                                         : flag == "--password-command" ? &options.password_command
                                         : flag == "--test-to"          ? &options.test_to
                                         : flag == "--site-url"         ? &options.site_url
                                         : flag == "--contact-url"      ? &options.contact_url
                                         : flag == "--file"             ? &options.file
                                                                        : nullptr;
    // Lets --port through although target is nullptr.
    if (target == nullptr && flag != "--port") return fail("unknown argument '" + flag + "'");
    // A value flag given last, as in {"--host"}, fails here.
    if (i + 1 >= arguments.size()) return fail(flag + " needs a value");
    // ++i consumes the value so the loop skips it. A value that looks like a flag is taken as is:
    // {"--host", "--tls"} sets host to "--tls".
    const std::string& value = arguments[++i];
    if (value.empty()) return fail(flag + " needs a value");
    if (flag == "--port") {
      // The five-character limit and the digits-only test run before stoi, so stoi cannot overflow
      // or throw. For example, "0" and "65536" fail, while "00080" passes as 80.
      if (value.size() > 5 || value.find_first_not_of("0123456789") != std::string::npos ||
          std::stoi(value) < 1 || std::stoi(value) > 65535) {
        return fail("--port must be a port number (1 to 65535), got '" + value + "'");
      }
      // A repeated --port overwrites the earlier value, unlike the string flags, which fail as
      // "given twice".
      options.port = std::stoi(value);
      continue;
    }
    if (target->has_value()) return fail(flag + " given twice");
    // A line break would put a line of its own into the settings file.
    const bool control = std::any_of(value.begin(), value.end(), [](char c) {
      // Catches bytes below 0x20 (tab included) and DEL. Bytes of 0x80 and up are compared as
      // unsigned, so they pass.
      return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
    });
    if (control) return fail(flag + " must be one line without control characters");
    *target = value;
  }
  // The --tls value is checked only after the loop, so an unknown argument later on the line is
  // reported first.
  if (options.tls && *options.tls != "off" && *options.tls != "starttls" && *options.tls != "tls") {
    return fail("--tls must be off, starttls or tls, got '" + *options.tls + "'");
  }
  if (options.password_stdin && options.password_command) {
    return fail("give either --password-stdin or --password-command, not both");
  }
  // --fix-access changes the file's access and nothing else.
  const bool account_given = options.host || options.port || options.tls || options.sender ||
                             options.password_stdin || options.password_command ||
                             options.test_to || options.site_url || options.contact_url ||
                             options.keep_failed || options.discard_unreadable ||
                             options.test_robots;
  // account_given leaves out file and help, so "--fix-access --file PATH" passes. Port counts as
  // given through the optional's truth.
  if (options.fix_access && account_given) return fail("--fix-access goes with --file only");
  result.options = std::move(options);
  return result;
}

std::string password_refusal(const std::string& password) {
  // An empty password is accepted without the round trip.
  if (password.empty()) return std::string();
  const auto wipe = [](std::string& secret) { std::fill(secret.begin(), secret.end(), '\0'); };
  // Written and read back as the program will: whatever the file cannot keep shows.
  MailAccount probe;
  // Fixed values make the probe valid apart from its password, so any parse failure or change on
  // reading back comes from the password.
  probe.host = "smtp.example.org";
  probe.port = 465;
  probe.sender = "me@example.org";
  probe.password = password;
  std::string text = format_mail_account_file(probe);
  MailAccountParse parsed = parse_mail_account_file(text, probe);
  wipe(text);
  wipe(probe.password);
  std::string why;
  if (!parsed.account) {
    why = "the account file cannot hold this password (" + parsed.failure + ")";
  } else if (parsed.account->password != password) {
    why = "the password begins or ends with a blank (a space or a tab), which the account file "
          "cannot keep: it trims its values, and the login would fail";
  }
  // The read-back copy is wiped as well; only parsed.failure is left.
  if (parsed.account) wipe(parsed.account->password);
  if (why.empty()) return why;
  return why + ". Give a command that prints it instead (--password-command), for example "
               "one that reads it from a keyring.";
}

// Only builds text. The flags listed here must match those parse_mail_setup_options accepts, and
// --help only sets options.help.
std::string mail_setup_usage(const std::string& default_file) {
  return "usage: brimlow-mail-setup [--host HOST] [--port PORT] [--tls off|starttls|tls]\n"
         "                          [--sender ADDRESS] [--password-stdin | --password-command CMD]\n"
         "                          [--test-to MAILBOX] [--site-url URL] [--contact-url URL]\n"
         "                          [--file PATH] [--keep-failed] [--discard-unreadable]\n"
         "       brimlow-mail-setup --fix-access [--file PATH]\n"
         "       brimlow-mail-setup --test-robots\n"
         "Asks for what the flags do not give, checks the account (connect, TLS, login, one test\n"
         "alert to MAILBOX) and, when the check passed, writes the mail account into the settings\n"
         "file that Brimlow reads (by default " +
         default_file +
         ", readable by you only),\n"
         "keeping the file's other keys and its links (site_url, contact_url) unless --site-url\n"
         "or --contact-url give new ones; without that file, those of the earlier mail.conf there.\n"
         "A settings file it cannot read (open to others, unreadable, too large) is never\n"
         "replaced: make it private and run again, or give --discard-unreadable to start anew\n"
         "(the old file is first copied to PATH.bak, readable by you only).\n"
         "--fix-access makes the settings file readable by you only where it lies, keeping\n"
         "every byte; exit status 0 when it is private now, 1 when not.\n"
         "Exit status: 0 written after a passing check, 1 the check failed, 2 wrong usage,\n"
         "4 the settings file cannot be read (nothing written).\n"
         "--test-robots sends one test message to each chat robot of the settings file and\n"
         "prints per robot \"sent\" or the code it answered with its meaning; exit status 0 when\n"
         "every robot took its message, 1 when one did not, 3 when no robot is configured.\n";
}

}  // namespace brimlow
