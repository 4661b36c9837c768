// brimlow-mail-setup: sets up the mail account Brimlow's alerts go out through, without a
// rebuild. Asks for the relay, the protection, the account and its password (or a command
// that prints it), checks it exactly as check_mail_account does (connect, TLS, login, one
// test alert), and only then writes the mail keys into the settings file, private to the
// user, keeping the file's other keys and comments (or carrying those of the earlier
// account file when brimlow.conf does not exist yet). Every question has a flag, so scripts
// can run it without questions; see mail_setup_usage().

#include <algorithm>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "http/web_request.h"
#include "mail/mail_account.h"
#include "mail/mail_account_file.h"
#include "mail/settings_file.h"
#include "notify/notify_settings.h"
#include "notify/robots.h"
#include "platform/private_files.h"
#include "platform/process.h"
#include "platform/terminal.h"
#include "platform/tls_trust.h"
#include "tools/mail_account_check.h"
#include "tools/mail_setup_options.h"
#include "tools/robot_check.h"

namespace brimlow {
namespace {

constexpr int kWritten = 0;
constexpr int kCheckFailed = 1;
constexpr int kWrongUsage = 2;
constexpr int kUnreadableFile = 4;

// A copy of an unreadable file is kept whole up to this size; a larger one is no settings
// file, and the user moves it away.
constexpr std::size_t kMaxCopyBytes = 16 * 1024 * 1024;

// How often a wrong answer is asked again before the tool gives up.
constexpr int kAttempts = 3;

void wipe(std::string& secret) {
  std::fill(secret.begin(), secret.end(), '\0');
  secret.clear();
}

// Asks one question on standard output and reads the answer from standard input; an empty
// answer takes `suggestion`. Nothing at the end of the input.
std::optional<std::string> ask(const std::string& question, const std::string& suggestion = {},
                               bool hide_typing = false) {
  std::cout << question;
  if (!suggestion.empty()) std::cout << " [" << suggestion << "]";
  std::cout << ": " << std::flush;
  std::optional<std::string> answer = read_input_line(hide_typing);
  // Scripted answers are not echoed by a terminal: end the question's line here instead.
  if (!answer || !standard_input_is_terminal()) std::cout << '\n';
  if (!answer) return std::nullopt;
  if (answer->empty()) *answer = suggestion;
  return answer;
}

std::string suggested_tls(int port) {
  if (port == 465) return "tls";
  if (port == 587) return "starttls";
  return {};
}

std::optional<SmtpTlsMode> tls_mode_of(const std::string& name) {
  if (name == "off") return SmtpTlsMode::kOff;
  if (name == "starttls") return SmtpTlsMode::kStartTls;
  if (name == "tls") return SmtpTlsMode::kTls;
  return std::nullopt;
}

// Asks until `accept` takes the answer; nothing at the end of the input or after
// kAttempts wrong answers.
template <typename Accept>
std::optional<std::string> ask_until(const std::string& question, const std::string& suggestion,
                                     Accept accept, const std::string& hint) {
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    std::optional<std::string> answer = ask(question, suggestion);
    if (!answer) return std::nullopt;
    if (accept(*answer)) return answer;
    std::cout << "  " << hint << '\n';
  }
  return std::nullopt;
}

int usage_error(const std::string& why) {
  std::cerr << "brimlow-mail-setup: " << why << "\n"
            << mail_setup_usage(user_settings_file());
  return kWrongUsage;
}

// What the file to be written holds now, to be kept around the new mail keys.
struct KeptSettings {
  std::string text;
  std::string carried_from;  // the earlier account file whose lines `text` holds
  std::string note;          // what could not be kept, for the user
  // Not empty: the file cannot be read and nothing may be written; why, and what to do.
  std::string refusal;
  // --discard-unreadable: the old file's bytes, for `path`.bak before the new file replaces
  // it.
  std::optional<std::string> copy;
};

std::string backup_of(const std::string& path) { return path + ".bak"; }

// The refusal for a settings file that cannot be read, or with --discard-unreadable the copy
// of it that goes beside it first.
void refuse_or_copy(KeptSettings& kept, const std::string& path, const std::string& source,
                    const PrivateFileRead& read, bool discard_unreadable) {
  const std::string why = "The settings file " + source + " cannot be read: " + read.failure +
                          ".";
  if (!discard_unreadable) {
    const std::string fix = settings_file_access_fix(source, read);
    kept.refusal = why +
                   " Nothing was written: a new file would lose its other lines (the chat "
                   "robots' webhooks and secrets, say).\n" +
                   (fix.empty() ? std::string() : "Fix: " + fix + ", then run again.\n") +
                   (source == path
                        ? "Or add --discard-unreadable to start anew: a copy of the old file is "
                          "kept as " + backup_of(path) + ", readable by you only.\n"
                        : "Or add --discard-unreadable to start anew without its lines; it stays "
                          "as it is, no longer read.\n");
    return;
  }
  if (source != path) {
    // The earlier file is not replaced: it stays as it is, no longer read.
    kept.note = "Note: the other lines of " + source + " were not carried (" + read.failure +
                "); it is left as it was and no longer read.";
    return;
  }
  PrivateFileRead copy = read_file_as_it_is(path, kMaxCopyBytes);
  if (copy.status != PrivateFileRead::Status::kRead) {
    kept.refusal = why + " No copy of it can be kept either (" +
                   (copy.status == PrivateFileRead::Status::kMissing ? std::string("it is gone")
                                                                      : copy.failure) +
                   "), so nothing was written. Move it out of the way yourself, then run "
                   "again.\n";
    return;
  }
  kept.copy = std::move(copy.content);
  kept.note = "Started anew: the new file holds none of the old one's lines. The old file is "
              "kept as " + backup_of(path) + " (readable by you only).";
}

KeptSettings kept_settings(const std::string& path, bool discard_unreadable) {
  KeptSettings kept;
  std::string source = path;
  PrivateFileRead read = read_private_file(path, kMaxSettingsFileBytes);
  if (read.status == PrivateFileRead::Status::kMissing) {
    // brimlow.conf not there yet: the earlier file at the same place holds the settings.
    for (const SettingsPlace& place : settings_places()) {
      if (place.file != path) continue;
      source = place.earlier_file;
      read = read_private_file(source, kMaxSettingsFileBytes);
    }
  }
  switch (read.status) {
    case PrivateFileRead::Status::kMissing:
      break;
    case PrivateFileRead::Status::kRead:
      kept.text = std::move(read.content);
      if (source != path) kept.carried_from = source;
      break;
    case PrivateFileRead::Status::kOpenToOthers:
    case PrivateFileRead::Status::kFailed:
      // Lines another user may have written are not carried into a private file, and
      // lines unread are not to be lost.
      refuse_or_copy(kept, path, source, read, discard_unreadable);
      break;
  }
  return kept;
}

// Makes the settings file private where it lies.
int fix_access(const MailSetupOptions& options) {
  const std::string path = options.file ? *options.file : user_settings_file();
  if (path.empty()) return usage_error("no home folder to look in: give --file PATH");
  const std::string failure = make_file_private(path);
  if (!failure.empty()) {
    std::cout << "Could not make " << path << " private: " << failure << ".\n";
    return kCheckFailed;
  }
  // Read back as the program reads it.
  PrivateFileRead read = read_private_file(path, kMaxSettingsFileBytes);
  std::fill(read.content.begin(), read.content.end(), '\0');
  if (read.status != PrivateFileRead::Status::kRead) {
    std::cout << path << " is still refused: " << read.failure << ".\n";
    return kCheckFailed;
  }
  std::cout << path << " is readable by you only now; not a byte of it changed.\n";
  return kWritten;
}

int run(const MailSetupOptions& options) {
  const std::string path = options.file ? *options.file : user_settings_file();
  if (path.empty()) return usage_error("no home folder to write to: give --file PATH");
  // Before any question: a file that cannot be read stops the tool at once.
  KeptSettings kept = kept_settings(path, options.discard_unreadable);
  if (!kept.refusal.empty()) {
    std::cerr << "brimlow-mail-setup: " << kept.refusal;
    return kUnreadableFile;
  }
  // Whatever leaves early wipes what was read.
  struct Wipe {
    KeptSettings& kept;
    ~Wipe() {
      wipe(kept.text);
      if (kept.copy) wipe(*kept.copy);
    }
  } wipe_kept{kept};

  MailAccount account = built_in_mail_account();
  account.credential.clear();
  account.key_source.clear();
  account.xor_constant = 0;
  // The links are the file's (kept by the rewrite) or the flags': never the built-in ones.
  account.site_url.clear();
  account.contact_url.clear();

  // The password on standard input comes first, before any answers that follow it.
  std::string password;
  if (options.password_stdin) {
    std::optional<std::string> line = read_input_line(/*hide_typing=*/true);
    if (!line || line->empty())
      return usage_error("--password-stdin: no password on standard input");
    password = std::move(*line);
    if (const std::string refusal = password_refusal(password); !refusal.empty()) {
      wipe(password);
      return usage_error("--password-stdin: " + refusal);
    }
  }

  if (standard_input_is_terminal())
    std::cout << "Brimlow's mail account: alerts go out through this SMTP server.\n";
  const auto non_empty = [](const std::string& answer) { return !answer.empty(); };
  std::optional<std::string> host = options.host;
  if (!host) host = ask_until("SMTP server (host name)", {}, non_empty, "a host name, please");
  if (!host) return usage_error("no SMTP server given");
  account.host = *host;

  int port = 0;
  if (options.port) {
    port = *options.port;
  } else {
    const std::optional<std::string> answer = ask_until(
        "Port (465: TLS from the first byte, 587: STARTTLS)", "465",
        [](const std::string& text) {
          return !text.empty() && text.size() <= 5 &&
                 text.find_first_not_of("0123456789") == std::string::npos &&
                 std::stoi(text) >= 1 && std::stoi(text) <= 65535;
        },
        "a port number from 1 to 65535, please");
    if (!answer) return usage_error("no port given");
    port = std::stoi(*answer);
  }
  account.port = port;

  std::optional<std::string> tls = options.tls;
  if (!tls) {
    tls = ask_until(
        "Protection: tls, starttls or off (password readable on the way)", suggested_tls(port),
        [](const std::string& text) { return tls_mode_of(text).has_value(); },
        "one of tls, starttls, off");
  }
  if (!tls) return usage_error("no protection (--tls) given");
  account.tls_mode = *tls_mode_of(*tls);

  std::optional<std::string> sender = options.sender;
  if (!sender) {
    sender =
        ask_until("Your mail address (sender and login name)", {}, non_empty, "an address, please");
  }
  if (!sender) return usage_error("no sender given");
  account.sender = *sender;

  if (options.password_command) {
    account.password_command = *options.password_command;
  } else if (options.password_stdin) {
    account.password = password;
  } else {
    // A password the file cannot keep is asked again, with the reason.
    std::string answer;
    std::string refusal;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
      std::optional<std::string> typed =
          ask("Password (not shown; leave empty to give a command that prints it instead)", {},
              /*hide_typing=*/true);
      if (!typed) return usage_error("no password given");
      answer = std::move(*typed);
      refusal = password_refusal(answer);
      if (refusal.empty()) break;
      wipe(answer);
      std::cout << "  " << refusal << '\n';
    }
    if (!refusal.empty()) return usage_error(refusal);
    if (!answer.empty()) {
      account.password = answer;
    } else {
      const std::optional<std::string> command =
          ask_until("Password command (e.g. secret-tool lookup service smtp)", {}, non_empty,
                    "a command, please");
      if (!command) return usage_error("no password command given");
      account.password_command = *command;
    }
    wipe(answer);
  }
  wipe(password);

  std::optional<std::string> test_to = options.test_to;
  if (!test_to) test_to = ask("Mailbox for the test alert", account.sender);
  if (!test_to || test_to->empty()) return usage_error("no mailbox for the test alert given");

  // The file must read back as the program will read it; a value it cannot hold (a space
  // in the host, a non-ASCII address or link) is a wrong answer, not a failed check.
  std::string text = format_mail_account_file(account);
  if (options.site_url) text += "site_url = " + *options.site_url + "\n";
  if (options.contact_url) text += "contact_url = " + *options.contact_url + "\n";
  MailAccountParse parsed = parse_mail_account_file(text, built_in_mail_account());
  wipe(text);
  if (!parsed.account) return usage_error("the account cannot be written: " + parsed.failure);
  // The card's code page, as the parser made them.
  if (options.site_url) account.site_url = parsed.account->site_url;
  if (options.contact_url) account.contact_url = parsed.account->contact_url;
  wipe(parsed.account->password);

  const std::string kept_from = kept.carried_from.empty() ? path : kept.carried_from;
  const auto refused_line = [&kept_from](int number, const std::string& why) {
    return usage_error("the settings file " + kept_from + " holds a line Brimlow refuses: line " +
                       std::to_string(number) + ": " + why + "; fix or remove that line, then "
                       "run again");
  };
  // A line kept from the file that the program refuses would refuse the new account too.
  for (const SettingsLine& line : settings_lines(kept.text)) {
    if (!line.fault.empty()) return refused_line(line.number, line.fault);
    if (!is_mail_setting_key(line.key) && !is_notice_setting_key(line.key)) {
      return refused_line(line.number, "unknown key '" + line.key + "'");
    }
  }
  text = settings_file_with_account(kept.text, account);
  // The account as the program will read it from the new file, kept links included.
  parsed = parse_mail_account_file(text, built_in_mail_account());
  if (!parsed.account) {
    wipe(text);
    return usage_error("the settings file " + kept_from + " cannot take the new account: " +
                       parsed.failure + " (in the file as it would be written)");
  }

  std::cout << "Checking the account: connect, TLS, login, one test alert to " << *test_to << '\n';
  const bool passed = check_mail_account(*parsed.account, *test_to, std::cout) == 0;
  wipe(parsed.account->password);
  if (!passed && !options.keep_failed) {
    wipe(text);
    std::cout << "Nothing written: the check failed (see the verdict above). Fix the answers and "
                 "run brimlow-mail-setup again, or add --keep-failed to write the file anyway.\n";
    return kCheckFailed;
  }
  if (kept.copy) {
    // The copy first: the old file is only replaced once its bytes are safe.
    const std::string copy_failure = write_private_file(backup_of(path), *kept.copy);
    if (!copy_failure.empty()) {
      wipe(text);
      std::cout << "Nothing written: could not keep a copy of " << path << " as "
                << backup_of(path) << ": " << copy_failure << '\n';
      return kCheckFailed;
    }
  }
  const std::string failure = write_private_file(path, text);
  wipe(text);
  if (!failure.empty()) {
    std::cout << "Could not write " << path << ": " << failure << '\n';
    return kCheckFailed;
  }
  std::cout << "Wrote " << path << " (readable by you only)"
            << (passed ? "" : ", although the check failed") << ".\n";
  if (!kept.carried_from.empty()) {
    std::cout << "Carried the other lines of " << kept.carried_from << " into " << path
              << ". The old file was left as it was and is no longer read (" << path
              << " comes first); delete it once no older Brimlow needs it.\n";
  }
  if (!kept.note.empty()) std::cout << kept.note << '\n';
  // A file read before this one (a portable one beside the program) wins over it.
  for (const std::string& place : mail_account_file_places()) {
    if (place == path) break;
    if (read_private_file(place, 0).status != PrivateFileRead::Status::kMissing) {
      std::cout << "Note: " << place << " exists and is used in its place.\n";
      break;
    }
  }
  return passed ? kWritten : kCheckFailed;
}

// The robots of the settings file the program reads, each sent one test message.
int test_robots() {
  const NotifySettingsRead read = read_notify_settings(mail_account_file_places());
  if (!read.problem.empty()) std::cout << "Note: " << read.problem << '\n';
  const TransferLibrary transfers;
  return check_robots(read.settings, robot_post_over_https(), Robots::unix_ms_now(), std::cout);
}

}  // namespace
}  // namespace brimlow

int main(int argc, char** argv) {
  brimlow::start_tls_library();  // before anything reads an OpenSSL configuration file
  brimlow::ignore_write_failure_signals();
  const brimlow::MailSetupOptionsParse parsed =
      brimlow::parse_mail_setup_options(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed.options) return brimlow::usage_error(parsed.failure);
  if (parsed.options->help) {
    std::cout << brimlow::mail_setup_usage(brimlow::user_settings_file());
    return 0;
  }
  std::cout << std::unitbuf;  // each step shows as it happens, even into a pipe
  if (parsed.options->test_robots) return brimlow::test_robots();
  if (parsed.options->fix_access) return brimlow::fix_access(*parsed.options);
  return brimlow::run(*parsed.options);
}
