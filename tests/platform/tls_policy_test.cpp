// On POSIX the system's TLS policy holds: OpenSSL reads its own configuration file (root's,
// in OpenSSL's folder), and OPENSSL_CONF puts no other file in its place. Each case runs in
// a child process (OpenSSL sets itself up once per process) where the mail's TLS and an
// HTTPS check meet local servers presenting an RSA key of a given size. A case that changes
// the system's file binds its text over that file in a mount namespace of the child's own,
// as root would edit it; no file of the machine changes.
//
// OPENSSL_CONF is not followed: the tools and the program run with whatever environment
// the desktop hands them, and a file named there could lower the level the system sets.

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>

#include "http/web_request.h"
#include "mail/smtp_client.h"
#include "platform/tls_trust.h"
#include "tests/http/test_authority.h"
#include "tests/http/tls_site.h"
#include "tests/http/web_request_test_support.h"
#include "tests/mail/scripted_smtp_peer.h"
#include "tests/mail/throwaway_ca.h"
#include "tests/support/case_name.h"

namespace brimlow {
namespace {

namespace fs = std::filesystem;
using testing_support::ScriptedSmtpPeer;
using testing_support::ThrowawayCa;

// Debian's level, written out: keys of 112 bits' strength (RSA 2048) and more.
constexpr const char* kLevel2 =
    "openssl_conf = init\n[init]\nssl_conf = ssl\n[ssl]\nsystem_default = policy\n"
    "[policy]\nCipherString = DEFAULT@SECLEVEL=2\n";
// A stricter policy than OpenSSL's built-in level: 128 bits (RSA 3072) and more.
constexpr const char* kLevel3 =
    "openssl_conf = init\n[init]\nssl_conf = ssl\n[ssl]\nsystem_default = policy\n"
    "[policy]\nCipherString = DEFAULT@SECLEVEL=3\n";
// Any key at all.
constexpr const char* kLevel0 =
    "openssl_conf = init\n[init]\nssl_conf = ssl\n[ssl]\nsystem_default = policy\n"
    "[policy]\nCipherString = DEFAULT@SECLEVEL=0\n";

struct PolicyCase {
  const char* name;
  const char* system_file;  // null: the machine's own; else the text bound over it
  const char* environment_file;  // null: no OPENSSL_CONF; else the text of the file it names
  int key_bits;
  const char* expected;  // what the mail's TLS and the HTTPS check did
};

void PrintTo(const PolicyCase& c, std::ostream* out) { *out << c.name; }

std::string text_of(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Puts `text` in place of the system's OpenSSL configuration file for this process only.
std::string bind_system_file(const std::string& text, const fs::path& folder) {
  const fs::path planted = folder / "system-openssl.cnf";
  std::ofstream(planted) << text;
  std::error_code error;
  const fs::path target = fs::canonical(tls_configuration_file(), error);
  if (error) return "no " + tls_configuration_file() + " to stand in for";
  // Root may do it outright; elsewhere a user namespace of the child's own may.
  if (::unshare(CLONE_NEWNS) != 0 && ::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
    return std::string("no mount namespace: ") + std::strerror(errno);
  }
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      ::mount(planted.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0) {
    return std::string("cannot bind over the system's file: ") + std::strerror(errno);
  }
  return {};
}

// The child's work: "mail reached" or "mail refused", then the same for HTTPS; or
// "skip: why".
std::string meet_servers(const PolicyCase& c, const fs::path& folder) {
  if (c.system_file != nullptr) {
    if (std::string why = bind_system_file(c.system_file, folder); !why.empty()) {
      return "skip: " + why;
    }
  }
  if (c.environment_file != nullptr) {
    const fs::path named = folder / "environment-openssl.cnf";
    std::ofstream(named) << c.environment_file;
    ::setenv("OPENSSL_CONF", named.c_str(), 1);
  }
  start_tls_library();  // as every program's main does first

  const ThrowawayCa& ca = ThrowawayCa::for_this_process();
  const ThrowawayCa::Server server = ca.rsa_localhost(c.key_bits);
  std::string result;
  {
    ScriptedSmtpPeer peer({"220 relay\r\n", "250 hello\r\n"},
                          ScriptedSmtpPeer::Tls{server.certificate, server.key, true});
    SmtpConnection connection;
    connection.tls_mode = SmtpTlsMode::kTls;
    connection.test_ca_file = ca.ca_file();
    const bool reached = smtp_connect(connection, "localhost", peer.port(), "user", "pw", 5000);
    smtp_close_at_exit(connection);
    result += reached ? "mail reached" : "mail refused";
  }
  {
    testing_support::IssuedCertificate certificate;
    certificate.certificate_pem = text_of(server.certificate);
    certificate.key_pem = text_of(server.key);
    testing_support::TlsSite site(certificate);
    if (!site.ready()) return result + ", no HTTPS site";
    const TransferLibrary transfers;
    WebRequestArgs args;
    args.url = site.url();
    args.timeout_seconds = 5;
    args.test_ca_file = ca.ca_file();
    const testing_support::Outcome outcome = testing_support::call_web_request(args);
    result += outcome.status == "200 OK" ? ", https reached" : ", https refused";
  }
  return result;
}

class TlsPolicyTest : public ::testing::TestWithParam<PolicyCase> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ThrowawayCa::for_this_process().ready());  // made before the child forks
    std::string pattern = (fs::temp_directory_path() / "brimlow-tls-policy-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { fs::remove_all(folder_); }

  // meet_servers() in a child; its answer, or what went wrong with the child.
  std::string in_child(const PolicyCase& c) const {
    int pipe_ends[2];
    if (::pipe(pipe_ends) != 0) return "no pipe";
    const pid_t child = ::fork();
    if (child == 0) {
      ::close(pipe_ends[0]);
      const std::string answer = meet_servers(c, folder_);
      const ssize_t ignored = ::write(pipe_ends[1], answer.data(), answer.size());
      (void)ignored;
      ::_exit(0);  // no exit handlers: the authority's folder belongs to the parent
    }
    ::close(pipe_ends[1]);
    std::string answer;
    char buffer[256];
    for (ssize_t n; (n = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0;) answer.append(buffer, n);
    ::close(pipe_ends[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "child failed: " + answer;
    return answer;
  }

  fs::path folder_;
};

TEST_P(TlsPolicyTest, TheSystemsPolicyDecidesWhichServerKeysPass) {
  const PolicyCase& c = GetParam();
  const std::string answer = in_child(c);
  if (answer.rfind("skip: ", 0) == 0) GTEST_SKIP() << answer;
  EXPECT_EQ(answer, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TlsPolicyTest,
    ::testing::Values(
        // Debian's own file and level: RSA 2048 passes, RSA 1024 is too weak.
        PolicyCase{"system_file_takes_rsa_2048", nullptr, nullptr, 2048,
                   "mail reached, https reached"},
        PolicyCase{"system_file_refuses_rsa_1024", nullptr, nullptr, 1024,
                   "mail refused, https refused"},
        // A file in the environment that allows any key does not lower the system's level.
        PolicyCase{"openssl_conf_cannot_lower_the_level", nullptr, kLevel0, 1024,
                   "mail refused, https refused"},
        // The system's file is read: a level written there holds, above the built-in one...
        PolicyCase{"stricter_system_policy_refuses_rsa_2048", kLevel3, nullptr, 2048,
                   "mail refused, https refused"},
        // ...and Debian's level written there, as older releases ship it, takes RSA 2048.
        PolicyCase{"level_2_in_the_system_file_takes_rsa_2048", kLevel2, nullptr, 2048,
                   "mail reached, https reached"}),
    testing_support::CaseName());

}  // namespace
}  // namespace brimlow
