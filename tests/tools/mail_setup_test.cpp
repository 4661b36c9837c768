// brimlow-mail-setup and check_mail_account as the user runs them: real executables with
// their answers on standard input or as flags, against aiosmtpd with TLS from the first
// byte under a throwaway authority the child trusts through SSL_CERT_FILE, and a scratch
// configuration folder (XDG_CONFIG_HOME).

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "mail/mail_account_file.h"
#include "mail/smtp_encoding.h"
#include "tests/mail/capture_smtp_server.h"
#include "tests/mail/stored_message.h"
#include "tests/mail/throwaway_ca.h"
#include "tests/support/case_name.h"

namespace brimlow {
namespace {

namespace fs = std::filesystem;
using testing_support::CaptureSmtpServer;
using testing_support::ThrowawayCa;

// kSender is the one address the relay accepts at login and the sender every scripted answer
// gives. kPassword's blank and '!' reach the tool unchanged only if the shell quoting in quoted()
// is right.
const std::string kSender = "me@example.test";
const std::string kPassword = "s3cret pa55!";

// Outcome of one tool run. exit_code stays -1 when the child did not exit normally. output holds
// standard output and standard error together, in the order they were written.
struct ToolRun {
  int exit_code = -1;
  std::string output;
};

// Wraps text in single quotes so the shell passes it as one word. Each embedded single quote
// becomes '\'', which closes the quote, adds an escaped quote and reopens it. For example, it's
// becomes 'it'\''s'.
std::string quoted(const std::string& text) {
  std::string out = "'";
  for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Keeps only the permission bits, including setuid, setgid and sticky, and drops the file-type
// bits. A regular file with st_mode 0100600 gives 0600. A path that cannot be stat'ed gives 0,
// because status starts zeroed.
mode_t mode_of(const fs::path& path) {
  struct stat status {};
  stat(path.c_str(), &status);
  return status.st_mode & 07777;
}

class MailSetupTest : public ::testing::Test {
 protected:
  // mkdtemp rewrites the XXXXXX in place, so the pattern must be a mutable string passed through
  // data(). The mail folder is made here because the relay started later stores what it captures
  // there.
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "brimlow-setup-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    fs::create_directories(root_ / "mail");
  }
  // The relay is stopped before the scratch folder goes, so the relay is no longer writing into a
  // folder being removed.
  void TearDown() override {
    server_.reset();
    fs::remove_all(root_);
  }

  // A TLS relay that takes kSender with `password`; its port.
  int start_relay(const std::string& password) {
    // Returns port 0 when the throwaway authority could not be made. Every test asserts a positive
    // port before it runs a tool.
    const ThrowawayCa& ca = ThrowawayCa::for_this_process();
    if (!ca.ready()) return 0;
    server_ = std::make_unique<CaptureSmtpServer>(
        (root_ / "mail").string(), kSender, password,
        std::vector<std::string>{"--tls", "tls", "--cert", ca.localhost().certificate, "--key",
                                 ca.localhost().key});
    return server_->port();
  }

  // Runs `program` with `arguments`, `input` on standard input, the scratch configuration
  // folder and the throwaway authority trusted.
  ToolRun run(const char* program, const std::vector<std::string>& arguments,
              const std::string& input = {}) const {
    // The stdin file is rewritten for every call and the stdout file is truncated by the shell's
    // redirect, so one run's output never leaks into the next. XDG_CONFIG_HOME points at
    // root_/config, which no test creates beforehand. The tool is the only thing that can create
    // it, so its absence proves the tool wrote nothing.
    const fs::path in = root_ / "stdin";
    const fs::path out = root_ / "stdout";
    std::ofstream(in, std::ios::binary | std::ios::trunc) << input;
    std::string command = "env XDG_CONFIG_HOME=" + quoted((root_ / "config").string()) +
                          " SSL_CERT_FILE=" + quoted(ThrowawayCa::for_this_process().ca_file()) +
                          " " + quoted(program);
    for (const std::string& argument : arguments) command += " " + quoted(argument);
    // 2>&1 comes after the stdout redirect, so standard error goes to the same file rather than to
    // the test's own terminal.
    command += " <" + quoted(in.string()) + " >" + quoted(out.string()) + " 2>&1";
    ToolRun result;
    const int status = std::system(command.c_str());
    // std::system returns a wait status. Only a normal exit gives the tool's own code; a signal
    // leaves -1.
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.output = testing_support::read_file(out);
    return result;
  }

  // These are the paths under the scratch XDG_CONFIG_HOME that the tests expect the tools to use:
  // brimlow.conf for the current file and mail.conf for the earlier one.
  fs::path user_file() const { return root_ / "config" / "brimlow" / "brimlow.conf"; }
  fs::path earlier_user_file() const { return root_ / "config" / "brimlow" / "mail.conf"; }

  // The flags that answer every question for the relay at `port`; the password follows on
  // standard input.
  std::vector<std::string> scripted(int port) const {
    // --password-stdin makes the tool read the password as one line from standard input. That is
    // why callers pass kPassword followed by a newline.
    return {"--host",   "localhost", "--port",    std::to_string(port), "--tls",
            "tls",      "--sender",  kSender,     "--test-to",          "boss@home.test",
            "--password-stdin"};
  }

  // chmod runs after writing, so the file ends up 0600 whatever the umask. The parent folder keeps
  // whatever mode the umask gives it.
  static void write_private(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
    chmod(file.c_str(), 0600);
  }

  void expect_no_password(const ToolRun& run) const {
    // Checks for both the plain password and its base64 form, because AUTH LOGIN sends credentials
    // base64-encoded. An echoed SMTP transcript would therefore show the encoded form.
    for (const std::string& secret : {kPassword, base64_encode(kPassword)}) {
      EXPECT_EQ(run.output.find(secret), std::string::npos) << "leaked\n" << run.output;
    }
  }

  // The account the written file holds, read as the program reads it.
  MailAccount written_account(const fs::path& file) const {
    // Parses against a default MailAccount. On failure it records the parser's reason as a test
    // failure and returns the default account, so later field checks fail instead of throwing.
    const MailAccountParse parsed =
        parse_mail_account_file(testing_support::read_file(file), MailAccount{});
    EXPECT_TRUE(parsed.account.has_value()) << parsed.failure;
    return parsed.account.value_or(MailAccount{});
  }

  bool mail_arrived_over_tls() const {
    // The relay's first captured message is 1.eml. Its session file must read exactly "tls yes\n"
    // for the mail to count as delivered over TLS.
    return fs::exists(root_ / "mail" / "1.eml") &&
           testing_support::read_file(root_ / "mail" / "1.session") == "tls yes\n";
  }

  // The scratch folder holding mail/ for the relay, config/ for the tools, and the stdin and
  // stdout files of each run.
  fs::path root_;
  std::unique_ptr<CaptureSmtpServer> server_;
};

TEST_F(MailSetupTest, ScriptedAnswersWriteAPrivateFileAfterAPassingCheck) {
  const int port = start_relay(kPassword);
  ASSERT_GT(port, 0) << "aiosmtpd did not start";
  // host, port, protection, sender, password, mailbox for the test alert
  const ToolRun result = run(BRIMLOW_MAIL_SETUP_PATH, {},
                             "localhost\n" + std::to_string(port) + "\ntls\n" + kSender + "\n" +
                                 kPassword + "\nboss@home.test\n");
  // Answers come in the order the comment above lists. The last line gives the mailbox for the
  // test alert, and a passing check is what lets the file be written.
  EXPECT_EQ(result.exit_code, 0) << result.output;
  expect_no_password(result);
  EXPECT_NE(result.output.find("verdict: OK"), std::string::npos) << result.output;
  ASSERT_TRUE(fs::exists(user_file())) << result.output;
  // The written file must be private, and the brimlow folder created for it must be private too
  // (0700).
  EXPECT_EQ(mode_of(user_file()), 0600u);
  EXPECT_EQ(mode_of(user_file().parent_path()), 0700u);
  const MailAccount account = written_account(user_file());
  EXPECT_EQ(account.host, "localhost");
  EXPECT_EQ(account.port, port);
  EXPECT_EQ(account.tls_mode, SmtpTlsMode::kTls);
  EXPECT_EQ(account.sender, kSender);
  EXPECT_EQ(account.password, kPassword);
  EXPECT_TRUE(mail_arrived_over_tls());
  // The captured envelope must hold the sender, the test recipient, then the sender twice more,
  // exactly in that order.
  EXPECT_EQ(testing_support::read_file(root_ / "mail" / "1.envelope"),
            kSender + "\nboss@home.test\n" + kSender + "\n" + kSender + "\n");

  // The check tool now checks the file's account and says so.
  const ToolRun check = run(CHECK_MAIL_ACCOUNT_PATH, {"boss@home.test"});
  EXPECT_EQ(check.exit_code, 0) << check.output;
  EXPECT_EQ(check.output.rfind("account file " + user_file().string() + "\n", 0), 0u)
      << check.output;
  expect_no_password(check);
}

TEST_F(MailSetupTest, AWrongPasswordWritesNothingAndNamesTheAuthStep) {
  // The relay wants a different password from the one typed, so AUTH must fail. The final empty
  // line answers the mailbox question with nothing.
  const int port = start_relay("another password");
  ASSERT_GT(port, 0) << "aiosmtpd did not start";
  const ToolRun result =
      run(BRIMLOW_MAIL_SETUP_PATH, {},
          "localhost\n" + std::to_string(port) + "\ntls\n" + kSender + "\n" + kPassword + "\n\n");
  EXPECT_EQ(result.exit_code, 1) << result.output;
  // The verdict names the SMTP step and the server's 535 reply code.
  EXPECT_NE(result.output.find("verdict: FAILED at AUTH LOGIN: 535"), std::string::npos)
      << result.output;
  EXPECT_FALSE(fs::exists(user_file()));
  // Even the brimlow folder is absent, so nothing on disk is created before the check passes.
  EXPECT_FALSE(fs::exists(user_file().parent_path()));
  expect_no_password(result);
}

TEST_F(MailSetupTest, FlagsDoTheSameWithoutQuestions) {
  const int port = start_relay(kPassword);
  ASSERT_GT(port, 0) << "aiosmtpd did not start";
  // The --file target lies outside the config folder, so the default user file must stay untouched
  // by this first run.
  const fs::path file = root_ / "elsewhere" / "account.conf";
  const std::vector<std::string> common = {
      "--host", "localhost", "--port", std::to_string(port), "--tls",
      "tls",    "--sender",  kSender,  "--test-to",          "boss@home.test"};

  // The password as the first line of standard input, to another place.
  std::vector<std::string> arguments = common;
  arguments.insert(arguments.end(), {"--password-stdin", "--file", file.string()});
  ToolRun result = run(BRIMLOW_MAIL_SETUP_PATH, arguments, kPassword + "\n");
  EXPECT_EQ(result.exit_code, 0) << result.output;
  EXPECT_EQ(mode_of(file), 0600u);
  EXPECT_EQ(written_account(file).password, kPassword);
  EXPECT_FALSE(fs::exists(user_file()));
  expect_no_password(result);

  // A password command: the file keeps the command, never its output.
  arguments = common;
  // The command travels as one argument through quoted() and still contains its own single quotes.
  // This second run has no --file, so it writes the default user file.
  arguments.insert(arguments.end(), {"--password-command", "printf '%s\\n' '" + kPassword + "'"});
  result = run(BRIMLOW_MAIL_SETUP_PATH, arguments);
  EXPECT_EQ(result.exit_code, 0) << result.output;
  const MailAccount account = written_account(user_file());
  EXPECT_TRUE(account.password.empty());
  EXPECT_EQ(account.password_command, "printf '%s\\n' '" + kPassword + "'");
  // The relay numbers messages in arrival order. This run's alert is the second message, after the
  // first run's 1.eml.
  EXPECT_TRUE(fs::exists(root_ / "mail" / "2.eml"));

  // The same alert through the file: the check tool runs the command.
  const ToolRun check = run(CHECK_MAIL_ACCOUNT_PATH, {"boss@home.test"});
  EXPECT_EQ(check.exit_code, 0) << check.output;
  EXPECT_NE(check.output.find("password command ran"), std::string::npos) << check.output;
  expect_no_password(check);

  // A failing check writes nothing, unless asked to keep the file anyway.
  fs::remove(file);
  arguments = common;
  arguments.insert(arguments.end(), {"--password-stdin", "--file", file.string()});
  result = run(BRIMLOW_MAIL_SETUP_PATH, arguments, "wrong\n");
  EXPECT_EQ(result.exit_code, 1) << result.output;
  EXPECT_FALSE(fs::exists(file));
  // With --keep-failed the tool still exits 1 but leaves the file, private, at the --file path.
  arguments.push_back("--keep-failed");
  result = run(BRIMLOW_MAIL_SETUP_PATH, arguments, "wrong\n");
  EXPECT_EQ(result.exit_code, 1) << result.output;
  EXPECT_EQ(mode_of(file), 0600u);
}

TEST_F(MailSetupTest, TheCheckToolRefusesAFileOthersMayReadAndOtherwiseNamesTheBuiltInAccount) {
  ToolRun check = run(CHECK_MAIL_ACCOUNT_PATH, {"boss@home.test"});
  // With no settings file at all, the check tool's output starts with "built-in account".
  EXPECT_EQ(check.output.rfind("built-in account", 0), 0u) << check.output;

  fs::create_directories(user_file().parent_path());
  // Written without write_private, so the file gets the umask's mode before chmod makes it
  // group-readable (0640). The check tool must refuse it, exit 1, and show the chmod 600 command.
  std::ofstream(user_file()) << "host = localhost\nport = 1\ntls = tls\nsender = " << kSender
                             << "\npassword = " << kPassword << "\n";
  chmod(user_file().c_str(), 0640);
  check = run(CHECK_MAIL_ACCOUNT_PATH, {"boss@home.test"});
  EXPECT_EQ(check.exit_code, 1) << check.output;
  EXPECT_NE(check.output.find("chmod 600 " + user_file().string()), std::string::npos)
      << check.output;
  expect_no_password(check);
}

// A password with a blank at an end would be trimmed in the file and fail every login: the
// tool says so and asks again, and the next password is the one written.
TEST_F(MailSetupTest, APasswordWithBlanksAtItsEndsIsAskedAgainWithTheReason) {
  const int port = start_relay(kPassword);
  ASSERT_GT(port, 0) << "aiosmtpd did not start";
  // The first password line has a blank at each end and is refused with the reason. The second,
  // plain line is accepted, and the last line is the test mailbox.
  const ToolRun result = run(BRIMLOW_MAIL_SETUP_PATH, {},
                             "localhost\n" + std::to_string(port) + "\ntls\n" + kSender + "\n " +
                                 kPassword + " \n" + kPassword + "\nboss@home.test\n");
  EXPECT_EQ(result.exit_code, 0) << result.output;
  EXPECT_NE(result.output.find("begins or ends with a blank"), std::string::npos)
      << result.output;
  EXPECT_EQ(written_account(user_file()).password, kPassword);
  expect_no_password(result);
}

// One wrong use of the setup tool: its flags, its standard input, and a piece of text the output
// must contain.
struct UsageCase {
  const char* name;
  std::vector<std::string> arguments;
  const char* input;
  const char* says;
};

// gtest prints a parameter through this function, so failures show the case name instead of the
// struct's bytes.
void PrintTo(const UsageCase& c, std::ostream* out) { *out << c.name; }

class MailSetupUsageTest : public MailSetupTest, public ::testing::WithParamInterface<UsageCase> {};

// Every case must exit 2, name its problem, and leave no config folder behind.
TEST_P(MailSetupUsageTest, WrongUsageExitsWithTwoAndWritesNothing) {
  const UsageCase& c = GetParam();
  const ToolRun result = run(BRIMLOW_MAIL_SETUP_PATH, c.arguments, c.input);
  EXPECT_EQ(result.exit_code, 2) << result.output;
  EXPECT_NE(result.output.find(c.says), std::string::npos) << result.output;
  EXPECT_FALSE(fs::exists(root_ / "config"));
}

// Among the cases: 70000 is above the largest TCP port, 65535. "answers end early" stops standard
// input after host and port. "typed password keeps its blanks three times" gives three passwords
// each with a blank at an end, and the tool must give up with exit 2. The link case's URL holds
// non-ASCII characters, and the sender case uses a non-ASCII local part.
INSTANTIATE_TEST_SUITE_P(
    Arguments, MailSetupUsageTest,
    ::testing::Values(
        UsageCase{"unknown flag", {"--hots", "x"}, "", "unknown argument '--hots'"},
        UsageCase{"port not a number", {"--port", "smtp"}, "", "--port must be a port number"},
        UsageCase{"port out of range", {"--port", "70000"}, "", "--port must be a port number"},
        UsageCase{"bad mode", {"--tls", "ssl"}, "", "--tls must be off, starttls or tls"},
        UsageCase{
            "two secrets", {"--password-stdin", "--password-command", "echo x"}, "x\n", "not both"},
        UsageCase{"flag without value", {"--host"}, "", "--host needs a value"},
        UsageCase{"link with a line break", {"--site-url", "https://a.test/\nwecom_webhook = x"},
                  "", "--site-url must be one line"},
        UsageCase{"link the card cannot carry",
                  {"--host", "localhost", "--port", "465", "--tls", "tls", "--sender",
                   "me@example.test", "--password-stdin", "--test-to", "x@y.test",
                   "--contact-url", "https://a.test/\u00e9\u20ac\u2603"},
                  "pw\n", "contact_url holds characters"},
        UsageCase{"fix-access with an account flag", {"--fix-access", "--host", "h"}, "",
                  "--fix-access goes with --file only"},
        UsageCase{"answers end early", {}, "localhost\n465\n", "usage:"},
        UsageCase{"empty password on stdin", {"--password-stdin"}, "\n", "no password"},
        UsageCase{"password on stdin begins with a blank",
                  {"--password-stdin"}, " pw\n", "begins or ends with a blank"},
        UsageCase{"password on stdin ends with a tab",
                  {"--password-stdin"}, "pw\t\n", "--password-command"},
        UsageCase{"typed password keeps its blanks three times",
                  {"--host", "localhost", "--port", "465", "--tls", "tls", "--sender",
                   "me@example.test"},
                  " pw\npw \n\tpw\n",
                  "begins or ends with a blank"},
        UsageCase{"non-ASCII sender",
                  {"--host", "localhost", "--port", "465", "--tls", "tls", "--sender",
                   "我@example.test", "--password-stdin", "--test-to", "x@y.test"},
                  "pw\n",
                  "sender"}),
    testing_support::CaseName());

// The settings beside the mail account survive a new account: robots, their comments, the
// notices' keys, in their places; the old account's lines are gone, the new ones stand where
// the old ones began.
TEST_F(MailSetupTest, ARewriteKeepsTheOtherKeysAndTheirComments) {
  const int port = start_relay(kPassword);
  ASSERT_GT(port, 0) << "aiosmtpd did not start";
  // The seeded file has comments, a blank line between blocks, a non-ASCII value and a final line
  // ending in CRLF. The test checks that all of them survive the rewrite byte for byte.
  write_private(user_file(),
                "# my robots\nwecom_webhook = 0123-abcd\nrobot_keyword = 监控\n\n"
                "# the old account\nhost = old.example.test\nport = 25\ntls = off\n"
                "sender = old@example.test\npassword = old\n\n# notices\nnotify_recovery = yes\n"
                "cert_warn_days = 30, 7\r\n");
  const ToolRun result = run(BRIMLOW_MAIL_SETUP_PATH, scripted(port), kPassword + "\n");
  EXPECT_EQ(result.exit_code, 0) << result.output;
  const std::string text = testing_support::read_file(user_file());
  const std::size_t robots = text.find("# my robots\nwecom_webhook = 0123-abcd\nrobot_keyword = 监控\n");
  // "# the old account" stays above the new account lines. Those lines take the place of the old
  // ones and are followed by the original blank line and notices comment.
  const std::size_t account = text.find("# the old account\nhost = localhost\nport = " +
                                        std::to_string(port) + "\ntls = tls\nsender = " + kSender +
                                        "\npassword = " + kPassword + "\n\n# notices\n");
  EXPECT_NE(robots, std::string::npos) << text;
  EXPECT_NE(account, std::string::npos) << text;
  // The robots block must still come before the account, so the rewrite keeps the file's order.
  EXPECT_LT(robots, account) << text;
  EXPECT_NE(text.find("notify_recovery = yes\ncert_warn_days = 30, 7\r\n"), std::string::npos)
      << text;
  // None of the old account's values may remain anywhere in the rewritten file.
  for (const char* gone : {"old.example.test", "old@example.test", "password = old"}) {
    EXPECT_EQ(text.find(gone), std::string::npos) << gone << " in\n" << text;
  }
  EXPECT_EQ(mode_of(user_file()), 0600u);
  EXPECT_EQ(written_account(user_file()).host, "localhost");
  expect_no_password(result);
}

// With only the earlier mail.conf, its lines move into brimlow.conf around the new account;
// the old file stays as it was, and the tool says so.
TEST_F(MailSetupTest, TheEarlierFilesKeysAreCarriedIntoTheNewOne) {
  const int port = start_relay(kPassword);
  ASSERT_GT(port, 0) << "aiosmtpd did not start";
  const std::string earlier =
      "host = old.example.test\nport = 25\ntls = off\nsender = old@example.test\n"
      "password = old\n# the team's robot\ndingtalk_webhook = https://oapi.dingtalk.test/x\n";
  // Only the earlier mail.conf exists. Its account lines are replaced, its robot line and comment
  // move into brimlow.conf, and the file itself must stay byte-identical.
  write_private(earlier_user_file(), earlier);
  const ToolRun result = run(BRIMLOW_MAIL_SETUP_PATH, scripted(port), kPassword + "\n");
  EXPECT_EQ(result.exit_code, 0) << result.output;
  EXPECT_NE(result.output.find("Carried the other lines of " + earlier_user_file().string() +
                               " into " + user_file().string()),
            std::string::npos)
      << result.output;
  EXPECT_NE(result.output.find("left as it was and is no longer read"), std::string::npos)
      << result.output;
  EXPECT_EQ(testing_support::read_file(earlier_user_file()), earlier);
  const std::string text = testing_support::read_file(user_file());
  EXPECT_NE(text.find("# the team's robot\ndingtalk_webhook = https://oapi.dingtalk.test/x\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("old.example.test"), std::string::npos) << text;
  EXPECT_EQ(written_account(user_file()).password, kPassword);

  // The check tool reads the new file now, not the earlier one.
  const ToolRun check = run(CHECK_MAIL_ACCOUNT_PATH, {"boss@home.test"});
  // After the carry-over, the check tool reports the new file as its source.
  EXPECT_EQ(check.output.rfind("account file " + user_file().string() + "\n", 0), 0u)
      << check.output;
}

// A kept line that the program refuses would refuse the new account too: nothing is
// written and the line is named, before any test mail goes out.
TEST_F(MailSetupTest, AKeptLineTheProgramRefusesStopsTheRewrite) {
  const int port = start_relay(kPassword);
  ASSERT_GT(port, 0) << "aiosmtpd did not start";
  const std::string before = "wecom_webhook = k\nwecom_webhok = typo\n";
  write_private(user_file(), before);
  const ToolRun result = run(BRIMLOW_MAIL_SETUP_PATH, scripted(port), kPassword + "\n");
  // Exit 2 with the original file unchanged, and no 1.eml in the relay folder. Together these show
  // the kept lines are checked before the test alert is sent.
  EXPECT_EQ(result.exit_code, 2) << result.output;
  EXPECT_NE(result.output.find("line 2: unknown key 'wecom_webhok'"), std::string::npos)
      << result.output;
  EXPECT_EQ(testing_support::read_file(user_file()), before);
  EXPECT_FALSE(fs::exists(root_ / "mail" / "1.eml"));
}

// A settings file with robots only leaves the built-in account, and the check tool says
// which file it looked at.
TEST_F(MailSetupTest, TheCheckToolNamesARobotsOnlyFileAndTakesTheBuiltInAccount) {
  write_private(user_file(), "wecom_webhook = 0123-abcd\n");
  const ToolRun check = run(CHECK_MAIL_ACCOUNT_PATH, {"boss@home.test"});
  // A file without an account still gets named, in parentheses after "built-in account".
  EXPECT_EQ(check.output.rfind("built-in account (" + user_file().string() +
                                   " names no mail account)\n",
                               0),
            0u)
      << check.output;
}

// What an existing settings file holds, and how the tool leaves it.
struct ExistingFileCase {
  const char* name;
  std::string before;  // the file's text; empty: a folder stands in its place
  // Applied with chmod after write_private, replacing its 0600.
  mode_t mode;
  std::vector<std::string> flags;  // beyond the scripted answers
  // 0 when the tool rewrites the file, 4 when it refuses a file it cannot read.
  int exit_code;
  std::vector<std::string> said;   // "PATH" stands for the file's path
  std::vector<std::string> after;  // in the written file; none: the file is as it was
  std::vector<std::string> gone;   // no longer in the written file
  bool copied;                     // the old file's bytes are in brimlow.conf.bak, 0600
};

void PrintTo(const ExistingFileCase& c, std::ostream* out) { *out << c.name; }

// kRobots, kOldAccount and kLinks are concatenated in different orders to build each case's
// starting file.
const std::string kRobots =
    "# the team's robots\nwecom_webhook = 0123-abcd\ndingtalk_webhook = https://oapi.test/x\n"
    "dingtalk_secret = SECabc\n";
const std::string kOldAccount =
    "host = old.example.test\nport = 25\ntls = off\nsender = old@example.test\npassword = old\n";
const std::string kLinks = "site_url = https://shop.test/\ncontact_url = https://shop.test/c\n";

class MailSetupExistingFileTest : public MailSetupTest,
                                  public ::testing::WithParamInterface<ExistingFileCase> {};

TEST_P(MailSetupExistingFileTest, KeepsWhatItDidNotAskAbout) {
  const ExistingFileCase& c = GetParam();
  const int port = start_relay(kPassword);
  ASSERT_GT(port, 0) << "aiosmtpd did not start";
  // An empty "before" puts a folder at the file's path, so the tool meets something that is not a
  // regular file.
  if (c.before.empty()) {
    fs::create_directories(user_file());
  } else {
    write_private(user_file(), c.before);
    ASSERT_EQ(chmod(user_file().c_str(), c.mode), 0);
  }
  std::vector<std::string> arguments = scripted(port);
  arguments.insert(arguments.end(), c.flags.begin(), c.flags.end());
  const ToolRun result = run(BRIMLOW_MAIL_SETUP_PATH, arguments, kPassword + "\n");
  EXPECT_EQ(result.exit_code, c.exit_code) << result.output;
  for (std::string said : c.said) {
    // Only the first PATH in a phrase is replaced. Each expected phrase in the cases holds at most
    // one.
    if (const std::size_t at = said.find("PATH"); at != std::string::npos) {
      said.replace(at, 4, user_file().string());
    }
    EXPECT_NE(result.output.find(said), std::string::npos) << said << " not in\n" << result.output;
  }
  expect_no_password(result);
  // The backup sits beside the settings file, named brimlow.conf.bak.
  const fs::path copy = user_file().string() + ".bak";
  EXPECT_EQ(fs::exists(copy), c.copied);
  if (c.copied) {
    EXPECT_EQ(testing_support::read_file(copy), c.before);
    EXPECT_EQ(mode_of(copy), 0600u);
  }
  if (c.after.empty()) {
    // Never replaced, and refused before any test mail.
    if (!c.before.empty()) {
      EXPECT_EQ(testing_support::read_file(user_file()), c.before);
      EXPECT_EQ(mode_of(user_file()), c.mode);
    }
    EXPECT_FALSE(fs::exists(root_ / "mail" / "1.eml"));
    return;
  }
  const std::string text = testing_support::read_file(user_file());
  for (const std::string& line : c.after) {
    EXPECT_NE(text.find(line), std::string::npos) << line << " not in\n" << text;
  }
  for (const std::string& line : c.gone) {
    EXPECT_EQ(text.find(line), std::string::npos) << line << " still in\n" << text;
  }
  // A rewritten file is 0600 whatever mode the old one had.
  EXPECT_EQ(mode_of(user_file()), 0600u);
  // The test alert carried the links the program will use.
  const MailAccount account = written_account(user_file());
  // The links are read back from the written file, so the test alert must carry exactly the values
  // the program will use later, whether they were kept or set by a flag.
  const Text body = testing_support::parse_message(root_ / "mail" / "1.eml")["body"];
  EXPECT_NE(body.find(account.site_url), std::string::npos) << account.site_url << "\n" << body;
  EXPECT_NE(body.find(account.contact_url), std::string::npos) << account.contact_url;
}

// 70 * 1024 = 71680 bytes of '#' put the file past the 65536-byte limit. A file readable by others
// (0644) is refused with exit 4 unless --discard-unreadable is given. In that case the old bytes
// go to a 0600 .bak, and the fresh file keeps no robots or links. A folder cannot be copied, so
// even --discard-unreadable ends with exit 4.
INSTANTIATE_TEST_SUITE_P(
    Files, MailSetupExistingFileTest,
    ::testing::Values(
        ExistingFileCase{"links_and_robots_are_kept", kRobots + kOldAccount + kLinks, 0600, {}, 0,
                         {"Wrote PATH"},
                         {kRobots, "site_url = https://shop.test/\n",
                          "contact_url = https://shop.test/c\n", "host = localhost\n"},
                         {"old.example.test"}, false},
        ExistingFileCase{"a_link_flag_replaces_only_its_link", kOldAccount + kLinks + kRobots,
                         0600, {"--site-url", "https://new.test/"}, 0, {"Wrote PATH"},
                         {kRobots, "site_url = https://new.test/\n",
                          "contact_url = https://shop.test/c\n"},
                         {"site_url = https://shop.test/\n"}, false},
        ExistingFileCase{"open_to_others_is_never_replaced", kRobots + kLinks, 0644, {}, 4,
                         {"The settings file PATH cannot be read: its mode 0644",
                          "Nothing was written", "Fix: chmod 600 PATH, then run again",
                          "--discard-unreadable", "PATH.bak"},
                         {}, {}, false},
        ExistingFileCase{"too_large_is_never_replaced",
                         kRobots + std::string(70 * 1024, '#') + "\n", 0600, {}, 4,
                         {"PATH cannot be read: it is larger than 65536 bytes",
                          "--discard-unreadable"},
                         {}, {}, false},
        ExistingFileCase{"discarding_keeps_a_private_copy_first", kRobots + kLinks, 0644,
                         {"--discard-unreadable"}, 0, {"Started anew", "kept as PATH.bak"},
                         {"host = localhost\n"}, {"wecom_webhook", "site_url"}, true},
        ExistingFileCase{"no_copy_no_discarding", "", 0, {"--discard-unreadable"}, 4,
                         {"PATH cannot be read: it is not a regular file",
                          "No copy of it can be kept either", "nothing was written"},
                         {}, {}, false}),
    testing_support::CaseName());

// The earlier mail.conf that cannot be read: its lines are not dropped unasked; started anew,
// it stays as it was (no longer read) and no copy is needed.
TEST_F(MailSetupTest, AnUnreadableEarlierFileIsNotLeftBehindUnasked) {
  const int port = start_relay(kPassword);
  ASSERT_GT(port, 0) << "aiosmtpd did not start";
  const std::string earlier = kOldAccount + kRobots;
  write_private(earlier_user_file(), earlier);
  // Mode 0640 makes the earlier file unreadable to the tool. That is exit 4, and no brimlow.conf
  // is created.
  ASSERT_EQ(chmod(earlier_user_file().c_str(), 0640), 0);
  ToolRun result = run(BRIMLOW_MAIL_SETUP_PATH, scripted(port), kPassword + "\n");
  EXPECT_EQ(result.exit_code, 4) << result.output;
  EXPECT_NE(result.output.find("The settings file " + earlier_user_file().string() +
                               " cannot be read"),
            std::string::npos)
      << result.output;
  EXPECT_NE(result.output.find("Fix: chmod 600 " + earlier_user_file().string()),
            std::string::npos)
      << result.output;
  EXPECT_FALSE(fs::exists(user_file()));

  std::vector<std::string> arguments = scripted(port);
  arguments.push_back("--discard-unreadable");
  // With --discard-unreadable the run succeeds. mail.conf stays byte-identical, none of its robots
  // reach brimlow.conf, and neither file gets a .bak because the earlier file is left in place.
  result = run(BRIMLOW_MAIL_SETUP_PATH, arguments, kPassword + "\n");
  EXPECT_EQ(result.exit_code, 0) << result.output;
  EXPECT_NE(result.output.find("left as it was and no longer read"), std::string::npos)
      << result.output;
  EXPECT_EQ(testing_support::read_file(earlier_user_file()), earlier);
  EXPECT_EQ(testing_support::read_file(user_file()).find("wecom_webhook"), std::string::npos);
  EXPECT_FALSE(fs::exists(earlier_user_file().string() + ".bak"));
  EXPECT_FALSE(fs::exists(user_file().string() + ".bak"));
}

// --fix-access makes a file open to others private where it lies, byte for byte, and the
// program reads it again.
TEST_F(MailSetupTest, FixAccessMakesTheFilePrivateAndKeepsEveryByte) {
  const std::string before = kRobots + "host = localhost\nport = 1\ntls = tls\nsender = " +
                             kSender + "\npassword = x\n";
  write_private(user_file(), before);
  // 0664 is open to the group and to others. --fix-access must only change the mode to 0600 and
  // keep the contents identical.
  ASSERT_EQ(chmod(user_file().c_str(), 0664), 0);
  ToolRun result = run(BRIMLOW_MAIL_SETUP_PATH, {"--fix-access"});
  EXPECT_EQ(result.exit_code, 0) << result.output;
  EXPECT_NE(result.output.find(user_file().string() + " is readable by you only now"),
            std::string::npos)
      << result.output;
  EXPECT_EQ(mode_of(user_file()), 0600u);
  EXPECT_EQ(testing_support::read_file(user_file()), before);
  // Once private, the file is accepted again as the check tool's account file.
  const ToolRun check = run(CHECK_MAIL_ACCOUNT_PATH, {"boss@home.test"});
  EXPECT_EQ(check.output.rfind("account file " + user_file().string() + "\n", 0), 0u)
      << check.output;

  // Another file, named; a missing one is said to be missing.
  const fs::path other = root_ / "elsewhere.conf";
  // --file names a path that was never created, so the tool exits 1 and says it cannot find it.
  result = run(BRIMLOW_MAIL_SETUP_PATH, {"--fix-access", "--file", other.string()});
  EXPECT_EQ(result.exit_code, 1) << result.output;
  EXPECT_NE(result.output.find("Could not make " + other.string() + " private: cannot find it"),
            std::string::npos)
      << result.output;
}

// The help names the file the tool would write on this system, not a fixed POSIX path.
TEST_F(MailSetupTest, HelpNamesTheUsersAccountFile) {
  const ToolRun result = run(BRIMLOW_MAIL_SETUP_PATH, {"--help"});
  EXPECT_EQ(result.exit_code, 0) << result.output;
  // The help must show the real default path under the scratch XDG_CONFIG_HOME. The config folder
  // must stay absent afterwards, so printing the help creates nothing.
  EXPECT_NE(result.output.find("by default " + user_file().string() + ", readable by you only"),
            std::string::npos)
      << result.output;
  EXPECT_FALSE(fs::exists(root_ / "config"));
}

// Every flag the tool takes is in its manual page and in the README.
TEST_F(MailSetupTest, EveryFlagIsDocumented) {
  const ToolRun help = run(BRIMLOW_MAIL_SETUP_PATH, {"--help"});
  const std::string manual = testing_support::read_file(MAIL_SETUP_MANUAL_PATH);
  const std::string readme = testing_support::read_file(README_PATH);
  int flags = 0;
  // Each "--" in the help starts a flag, which runs until the first character that is neither a
  // lowercase letter nor a dash. In "--tls must", the flag ends at the blank. The search resumes
  // two characters further on, so "--password-stdin" is found once and not split at its inner
  // dash.
  for (std::size_t at = help.output.find("--"); at != std::string::npos;
       at = help.output.find("--", at + 2)) {
    const std::size_t end = help.output.find_first_not_of("abcdefghijklmnopqrstuvwxyz-", at + 2);
    const std::string flag = help.output.substr(at, end - at);
    std::string in_roff;  // the manual page spells each dash \-
    // roff writes a literal dash as \-, so "--file" is searched for in the manual page as
    // \-\-file.
    for (const char c : flag) in_roff += c == '-' ? std::string("\\-") : std::string(1, c);
    EXPECT_NE(manual.find(in_roff), std::string::npos) << flag << " not in the manual page";
    EXPECT_NE(readme.find(flag), std::string::npos) << flag << " not in the README";
    ++flags;
  }
  // Every occurrence in the help is counted, not distinct flags, so a flag named twice counts
  // twice toward the 17.
  EXPECT_GE(flags, 17) << help.output;
}

}  // namespace
}  // namespace brimlow
