// The mail check tool against Debian's aiosmtpd on 127.0.0.1 (plain, STARTTLS and TLS with
// a throwaway authority), against scripted relays that misbehave, and the built tool
// itself with this build's account and with accounts built for a local TLS relay.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "mail/alert_message.h"
#include "mail/credential.h"
#include "mail/smtp_encoding.h"
#include "tests/mail/capture_smtp_server.h"
#include "tests/mail/scripted_smtp_peer.h"
#include "tests/mail/stored_message.h"
#include "tests/mail/throwaway_ca.h"
#include "tools/mail_account_check.h"

namespace brimlow {
namespace {

namespace fs = std::filesystem;
using testing_support::CaptureSmtpServer;
using testing_support::ScriptedSmtpPeer;
using testing_support::ThrowawayCa;

const Text kSender = "ops@brimlow.test";
const Text kPassword = "s3cret pa55!";

Text last_line(const std::string& output) {
  std::string text = output;
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text.substr(text.rfind('\n') + 1);
}

// Every form in which the password could leak into the output.
void expect_no_password(const std::string& output, const Text& password, const Text& user) {
  Text plain;
  plain += '\0';
  plain += user;
  plain += '\0';
  plain += password;
  for (Text secret : {password, base64_lines(password), base64_lines(plain), base64_lines(user)}) {
    while (!secret.empty() && (secret.back() == '\n' || secret.back() == '\r')) secret.pop_back();
    EXPECT_EQ(output.find(secret), std::string::npos) << "leaked: " << secret << "\n" << output;
  }
}

// A password as long as password managers make them: 100 bytes, none of them repeating
// in a way that a stray match in the output could explain.
Text long_password() {
  static constexpr char kCharacters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789!#%&*+-=?@^_~";
  Text password;
  unsigned state = 20261212;
  while (password.size() < 100) {
    state = state * 1103515245u + 12345u;
    password += kCharacters[(state >> 16) % (sizeof kCharacters - 1)];
  }
  return password;
}

// No part of the password: no six of its bytes in a row, and no eight characters in a row
// of its base64 form, in each of the three ways it can line up inside a longer login line.
void expect_no_part_of(const std::string& output, const Text& password) {
  for (std::size_t i = 0; i + 6 <= password.size(); ++i) {
    ASSERT_EQ(output.find(password.substr(i, 6)), std::string::npos)
        << "password bytes " << i << ".. in:\n" << output;
  }
  for (std::size_t shift = 0; shift < 3; ++shift) {
    // The first and last characters also carry the neighbouring bytes: left out.
    const Text encoded = base64_encode(password.substr(shift));
    for (std::size_t i = 4; i + 8 + 4 <= encoded.size(); ++i) {
      ASSERT_EQ(output.find(encoded.substr(i, 8)), std::string::npos)
          << "base64 of the password (" << encoded.substr(i, 8) << ") in:\n" << output;
    }
  }
}

struct CheckCase {
  const char* name;
  SmtpTlsMode mode;
  const char* server_mode;
  const char* server_password;  // what the server accepts
  const char* excluded;         // a mechanism the server does not offer, or nullptr
  int exit_code;
  const char* verdict;          // the start of the last line
};

void PrintTo(const CheckCase& c, std::ostream* out) { *out << c.name; }

class CheckMailAccountTest : public ::testing::TestWithParam<CheckCase> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ca_->ready());
    ASSERT_FALSE(directory_.empty());
  }

  const ThrowawayCa* ca_ = &ThrowawayCa::for_this_process();
  testing_support::MailDirectory mail_directory_;
  const fs::path directory_ = mail_directory_.path();
  std::unique_ptr<CaptureSmtpServer> server_;  // stops before the folder goes
};

TEST_P(CheckMailAccountTest, PrintsTheStepsAndAVerdictButNeverThePassword) {
  const CheckCase& c = GetParam();
  std::vector<std::string> extra = {"--tls", c.server_mode, "--cert", ca_->localhost().certificate,
                                    "--key", ca_->localhost().key};
  if (c.excluded != nullptr) extra.insert(extra.end(), {"--exclude-mechanism", c.excluded});
  server_ = std::make_unique<CaptureSmtpServer>(directory_, kSender, c.server_password, extra);
  const int port = server_->port();
  ASSERT_GT(port, 0) << "aiosmtpd did not start (is python3-aiosmtpd installed?)";

  MailAccount account;
  account.host = "localhost";
  account.port = port;
  account.sender = kSender;
  account.key_source = "brimlow.test";
  account.xor_constant = 77;
  account.credential = make_stored_credential(kPassword, account.key_source, account.xor_constant);
  account.site_url = "http://site.test/";
  account.contact_url = "http://site.test/contact";
  account.tls_mode = c.mode;

  std::ostringstream out;
  EXPECT_EQ(check_mail_account(account, "me@home.test", out, ca_->ca_file()), c.exit_code);
  const std::string output = out.str();
  EXPECT_EQ(last_line(output).rfind(c.verdict, 0), 0u) << output;
  expect_no_password(output, kPassword, kSender);

  if (c.exit_code == 0) {
    // The steps as they went, and the card itself in the mailbox.
    for (const char* step : {"C: EHLO ", "S: 250 ", "C: MAIL FROM:<ops@brimlow.test>",
                             "C: RCPT TO:<me@home.test>", "C: DATA", "S: 354 ", "C: QUIT"}) {
      EXPECT_NE(output.find(step), std::string::npos) << step << "\n" << output;
    }
    EXPECT_NE(output.find("S: 235 "), std::string::npos) << output;
    ASSERT_TRUE(fs::exists(directory_ / "1.eml"));
    auto fields = testing_support::parse_message(directory_ / "1.eml");
    EXPECT_EQ(fields["subject"], alert_subject());
    EXPECT_EQ(fields["body"], alert_body(account, kCheckAddress, kCheckStatus));
    EXPECT_EQ(testing_support::read_file(directory_ / "1.envelope"),
              "ops@brimlow.test\nme@home.test\nops@brimlow.test\nops@brimlow.test\n");
  } else {
    EXPECT_FALSE(fs::exists(directory_ / "1.eml"));
  }
}

constexpr const char* kRefused = "verdict: FAILED at AUTH LOGIN: 535 ";

INSTANTIATE_TEST_SUITE_P(
    Accounts, CheckMailAccountTest,
    ::testing::Values(
        CheckCase{"PlainOk", SmtpTlsMode::kOff, "off", "s3cret pa55!", nullptr, 0, "verdict: OK"},
        CheckCase{"StartTlsOk", SmtpTlsMode::kStartTls, "starttls", "s3cret pa55!", nullptr, 0,
                  "verdict: OK"},
        CheckCase{"TlsOkWithPlain", SmtpTlsMode::kTls, "tls", "s3cret pa55!", "LOGIN", 0,
                  "verdict: OK"},
        CheckCase{"PlainWrongPassword", SmtpTlsMode::kOff, "off", "other", nullptr, 1, kRefused},
        CheckCase{"TlsWrongPassword", SmtpTlsMode::kTls, "tls", "other", nullptr, 1, kRefused},
        CheckCase{"TlsWrongPasswordPlain", SmtpTlsMode::kTls, "tls", "other", "LOGIN", 1,
                  "verdict: FAILED at AUTH PLAIN: 535 "},
        CheckCase{"StartTlsNotOffered", SmtpTlsMode::kStartTls, "off", "s3cret pa55!", nullptr, 1,
                  "verdict: FAILED at STARTTLS: the server does not offer STARTTLS"},
        CheckCase{"TlsAgainstPlainServer", SmtpTlsMode::kTls, "off", "s3cret pa55!", nullptr, 1,
                  "verdict: FAILED at TLS handshake: TLS: handshake failed"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CheckMailAccountToolTest, TheBuiltToolNamesItsAccountAndNeverItsPassword) {
  // This build's own account (its relay is not running here): the tool must fail, say
  // where, and keep the password to itself.
  const MailAccount account = built_in_mail_account();
  const Text password = build_mail_password(account);
  ASSERT_FALSE(password.empty()) << "the built-in credential does not match its key";
  // An empty configuration folder: no account file of the user's stands in.
  const std::string command = "XDG_CONFIG_HOME=/nonexistent/brimlow-test " +
                              std::string(CHECK_MAIL_ACCOUNT_PATH) + " me@home.test 2>&1";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  ASSERT_TRUE(pipe);
  std::string output;
  char chunk[4096];
  for (std::size_t got; (got = fread(chunk, 1, sizeof chunk, pipe.get())) > 0;) {
    output.append(chunk, got);
  }
  const int status = pclose(pipe.release());
  EXPECT_NE(status, 0);
  EXPECT_EQ(output.rfind("built-in account", 0), 0u) << output;
  EXPECT_NE(output.find("account " + account.sender + " at " + account.host + ":" +
                        std::to_string(account.port)),
            std::string::npos)
      << output;
  EXPECT_EQ(last_line(output).rfind("verdict: FAILED at ", 0), 0u) << output;
  expect_no_password(output, password, account.sender);

  const std::string usage = std::string(CHECK_MAIL_ACCOUNT_PATH) + " >/dev/null 2>&1";
  EXPECT_EQ(WEXITSTATUS(std::system(usage.c_str())), 2);
}

// ---- a relay that quotes what it gets ----------------------------------------------

struct EchoCase {
  const char* name;
  std::vector<std::string> script;
  const char* verdict;
};

void PrintTo(const EchoCase& c, std::ostream* out) { *out << c.name; }

class CheckMailAccountEchoTest : public ::testing::TestWithParam<EchoCase> {};

TEST_P(CheckMailAccountEchoTest, ShowsNoPartOfALongPasswordThatTheRelayQuotes) {
  const EchoCase& c = GetParam();
  ScriptedSmtpPeer peer(c.script);
  const Text password = long_password();
  MailAccount account;
  account.host = "127.0.0.1";
  account.port = peer.port();
  account.sender = kSender;
  account.key_source = "brimlow.test";
  account.xor_constant = 77;
  account.credential = make_stored_credential(password, account.key_source, account.xor_constant);
  account.site_url = "http://site.test/";
  account.contact_url = "http://site.test/contact";
  ASSERT_EQ(build_mail_password(account), password);

  std::ostringstream out;
  EXPECT_EQ(check_mail_account(account, "me@home.test", out), 1);
  const std::string output = out.str();
  EXPECT_EQ(last_line(output).rfind(c.verdict, 0), 0u) << output;
  expect_no_part_of(output, password);
  EXPECT_EQ(output.find(std::to_string(password.size()) + " bytes"), std::string::npos)
      << "the password's length is shown:\n" << output;
  // The relay did quote the login lines: the output is clean because the tool hid them.
  const auto lines = peer.wait_for_lines(4);
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[2].rfind("AUTH ", 0), 0u);
}

constexpr char kEcho = ScriptedSmtpPeer::kEcho;
const std::string kQuoteUnknown = kEcho + std::string("500 5.5.1 Command unrecognized: ");
const std::string kQuoteRefusal = kEcho + std::string("535 5.7.8 Authentication failed: ");

INSTANTIATE_TEST_SUITE_P(
    Mechanisms, CheckMailAccountEchoTest,
    ::testing::Values(
        EchoCase{"Login",
                 {"220 relay ready\r\n", "250-relay\r\n250 AUTH LOGIN\r\n",
                  kEcho + std::string("334 "), kEcho + std::string("334 "), kQuoteRefusal,
                  kQuoteUnknown, kQuoteUnknown},
                 "verdict: FAILED at AUTH LOGIN: 535 "},
        EchoCase{"Plain",
                 {"220 relay ready\r\n", "250-relay\r\n250 AUTH PLAIN\r\n",
                  kEcho + std::string("334 "), kQuoteRefusal, kQuoteUnknown, kQuoteUnknown},
                 "verdict: FAILED at AUTH PLAIN: 535 "}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the built tool against a TLS relay that resets the connection --------------------

struct ToolRun {
  int status = -1;  // as waitpid reports it
  std::string output;
};

// Runs `program` with its standard output and error in one pipe, with SIGPIPE at its
// default action whatever this test process does with it, and `environment_entry` added.
ToolRun run_tool(const std::string& program, const std::vector<std::string>& arguments,
                 const std::string& environment_entry) {
  ToolRun run;
  int pipe_ends[2];
  if (::pipe2(pipe_ends, O_CLOEXEC) != 0) return run;
  std::vector<std::string> argument_texts = {program};
  argument_texts.insert(argument_texts.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& text : argument_texts) argv.push_back(text.data());
  argv.push_back(nullptr);
  std::vector<std::string> environment_texts = {environment_entry};
  for (char** entry = environ; *entry != nullptr; ++entry) environment_texts.push_back(*entry);
  std::vector<char*> envp;
  for (std::string& text : environment_texts) envp.push_back(text.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDERR_FILENO);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  const int spawned =
      ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), envp.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_ends[1]);
  if (spawned == 0) {
    char chunk[4096];
    for (ssize_t got; (got = ::read(pipe_ends[0], chunk, sizeof chunk)) > 0;) {
      run.output.append(chunk, static_cast<std::size_t>(got));
    }
    ::waitpid(pid, &run.status, 0);
  }
  ::close(pipe_ends[0]);
  return run;
}

struct ResetCase {
  const char* name;
  const char* program;
  int port;  // each tool's own, so the two cases may run side by side
  bool implicit_tls;
  std::vector<std::string> script;
};

void PrintTo(const ResetCase& c, std::ostream* out) { *out << c.name; }

class CheckMailAccountResetTest : public ::testing::TestWithParam<ResetCase> {};

TEST_P(CheckMailAccountResetTest, AResetAfterMailFromEndsWithAVerdictNotASignal) {
  const ResetCase& c = GetParam();
  const ThrowawayCa& ca = ThrowawayCa::for_this_process();
  ASSERT_TRUE(ca.ready());
  const ThrowawayCa::Server certificate = ca.localhost();
  ScriptedSmtpPeer peer(c.script,
                        ScriptedSmtpPeer::Tls{certificate.certificate, certificate.key,
                                              c.implicit_tls},
                        c.port);

  // The tool trusts the system's store only; OpenSSL's own variable adds the test's CA.
  const ToolRun run = run_tool(c.program, {"me@home.test"}, "SSL_CERT_FILE=" + ca.ca_file());
  ASSERT_FALSE(WIFSIGNALED(run.status))
      << "killed by signal " << WTERMSIG(run.status) << " after:\n" << run.output;
  ASSERT_TRUE(WIFEXITED(run.status)) << run.output;
  EXPECT_EQ(WEXITSTATUS(run.status), 1) << run.output;
  EXPECT_EQ(last_line(run.output).rfind("verdict: FAILED at MAIL FROM: ", 0), 0u) << run.output;
  const auto lines = peer.lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "MAIL FROM:<tool@brimlow.test>"), lines.end())
      << "the relay never got as far as MAIL FROM:\n" << run.output;
}

const std::string kToolGreeting = "220 relay ready\r\n";
const std::string kToolLogin[] = {"250-relay\r\n250 AUTH LOGIN\r\n", "334 VXNlcm5hbWU6\r\n",
                                  "334 UGFzc3dvcmQ6\r\n", "235 2.7.0 accepted\r\n"};

INSTANTIATE_TEST_SUITE_P(
    BothTlsModes, CheckMailAccountResetTest,
    ::testing::Values(
        ResetCase{"StartTls", CHECK_MAIL_ACCOUNT_STARTTLS_PATH, TOOL_TEST_STARTTLS_PORT, false,
                  {kToolGreeting, "250-relay\r\n250 STARTTLS\r\n", "220 go ahead\r\n",
                   kToolLogin[0], kToolLogin[1], kToolLogin[2], kToolLogin[3],
                   ScriptedSmtpPeer::kReset}},
        ResetCase{"Tls", CHECK_MAIL_ACCOUNT_TLS_PATH, TOOL_TEST_TLS_PORT, true,
                  {kToolGreeting, kToolLogin[0], kToolLogin[1], kToolLogin[2], kToolLogin[3],
                   ScriptedSmtpPeer::kReset}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace brimlow
