// On Windows, mail over TLS trusts the system's root store: a relay whose authority is not
// in the store is refused before anything is sent, and accepted without any certificate
// file once the authority is in (it is new on every run, so it starts out of the store). The
// authority, the relay's certificate (for 127.0.0.1) and its key come from a folder made by
// the HTTPS peer's script (nginx_tls_peer.py), named by BRIMLOW_TLS_PEER_DIR.

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "mail/smtp_client.h"
#include "tests/mail/scripted_smtp_peer.h"
#include "tests/support/win32_trusted_root.h"

namespace brimlow {
namespace {

using testing_support::ScopedTrustedRoot;
using testing_support::ScriptedSmtpPeer;

std::string peer_file(const char* name) {
  const char* folder = std::getenv("BRIMLOW_TLS_PEER_DIR");
  return folder ? std::string(folder) + "/" + name : std::string();
}

bool connect_with_tls(const ScriptedSmtpPeer& peer, std::string& error,
                      const char* host = "127.0.0.1", SmtpTlsMode mode = SmtpTlsMode::kTls) {
  SmtpConnection connection;
  connection.tls_mode = mode;
  const bool connected = smtp_connect(connection, host, peer.port(), "user", "pw", 5000);
  error = connection.last_error;
  return connected;
}

// One connection for both tries: it keeps its TLS context, and with it the copy of the root
// store OpenSSL was given at its first handshake, which lacks the authority. The second try
// passes on the system's verdict, as a relay whose root the system fetches on demand does.
TEST(Win32SystemRootsTest, MailOverTlsTrustsTheSystemStoreAndOnlyIt) {
  ASSERT_FALSE(peer_file("ca.pem").empty()) << "BRIMLOW_TLS_PEER_DIR is not set";
  const ScriptedSmtpPeer::Tls tls{peer_file("server.pem"), peer_file("server.key"), true};
  SmtpConnection connection;
  connection.tls_mode = SmtpTlsMode::kTls;
  {
    ScriptedSmtpPeer peer({"220 relay\r\n", "250 hello\r\n"}, tls);
    EXPECT_FALSE(smtp_connect(connection, "127.0.0.1", peer.port(), "user", "pw", 5000));
    EXPECT_NE(connection.last_error.find("unable to get local issuer certificate"),
              std::string::npos)
        << connection.last_error;
    EXPECT_EQ(peer.wait_for_lines(2), (std::vector<std::string>{ScriptedSmtpPeer::kConnected,
                                                               ScriptedSmtpPeer::kTlsFailed}));
  }
  ScopedTrustedRoot trusted(peer_file("ca.pem"));
  ASSERT_TRUE(trusted.added());
  {
    ScriptedSmtpPeer peer({"220 relay\r\n", "250 hello\r\n"}, tls);
    EXPECT_TRUE(smtp_connect(connection, "127.0.0.1", peer.port(), "user", "pw", 5000))
        << connection.last_error;
  }
}

// With the authority in the store, what verification refuses on Linux is refused here as
// well, before anything is sent; so are a certificate the user has distrusted (another from
// the same authority passes above) and one from an authority another user planted where
// OpenSSL would look by itself (a capping openssl.cnf planted beside it is not read either:
// the trusted relays of the other tests are reached over TLS 1.2 or newer).
struct RefusalCase {
  const char* name;
  const char* certificate;  // in BRIMLOW_TLS_PEER_DIR
  const char* key;
  const char* host;         // what the client asks for; the certificates name 127.0.0.1
  bool distrusted;          // the certificate is put in the Disallowed store
  const char* error;
};

void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }

class Win32TlsRefusalTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(Win32TlsRefusalTest, NothingIsSentOverACertificateVerificationRefuses) {
  const RefusalCase& c = GetParam();
  ASSERT_FALSE(peer_file("ca.pem").empty()) << "BRIMLOW_TLS_PEER_DIR is not set";
  ScopedTrustedRoot trusted(peer_file("ca.pem"));
  ASSERT_TRUE(trusted.added());
  std::optional<ScopedTrustedRoot> distrusted;
  if (c.distrusted) {
    distrusted.emplace(peer_file(c.certificate), L"Disallowed");
    ASSERT_TRUE(distrusted->added());
  }
  const ScriptedSmtpPeer::Tls tls{peer_file(c.certificate), peer_file(c.key), true};
  ScriptedSmtpPeer peer({"220 relay\r\n", "250 hello\r\n"}, tls);
  std::string error;
  EXPECT_FALSE(connect_with_tls(peer, error, c.host));
  EXPECT_NE(error.find(c.error), std::string::npos) << error;
  EXPECT_EQ(peer.wait_for_lines(2), (std::vector<std::string>{ScriptedSmtpPeer::kConnected,
                                                             ScriptedSmtpPeer::kTlsFailed}));
}

// planted/: the relay certificate and key of the planted authority
// (win32_planted_openssl_files.py).
INSTANTIATE_TEST_SUITE_P(
    Cases, Win32TlsRefusalTest,
    ::testing::Values(
        RefusalCase{"other_name", "server.pem", "server.key", "localhost", false,
                    "hostname mismatch"},
        RefusalCase{"expired", "expired.pem", "server.key", "127.0.0.1", false,
                    "certificate has expired"},
        RefusalCase{"self_signed", "self.pem", "server.key", "127.0.0.1", false,
                    "self-signed certificate"},
        RefusalCase{"distrusted", "distrusted.pem", "server.key", "127.0.0.1", true,
                    "certificate rejected"},
        RefusalCase{"planted_authority", "planted/planted.pem", "planted/server.key",
                    "127.0.0.1", false, "unable to get local issuer certificate"}),
    [](const auto& info) { return std::string(info.param.name); });

// STARTTLS asked for and not offered: the client says QUIT, and neither the login nor the
// password goes out in plain text.
TEST(Win32SystemRootsTest, ARelayWithoutStartTlsGetsNothing) {
  ScriptedSmtpPeer peer({"220 relay\r\n", "250-peer\r\n250 AUTH LOGIN PLAIN\r\n", "221 bye\r\n"});
  std::string error;
  EXPECT_FALSE(connect_with_tls(peer, error, "127.0.0.1", SmtpTlsMode::kStartTls));
  EXPECT_NE(error.find("does not offer STARTTLS"), std::string::npos) << error;
  const std::vector<std::string> lines = peer.wait_for_lines(3);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1].rfind("EHLO ", 0), 0u) << lines[1];
  EXPECT_EQ(lines[2], "QUIT");
}

}  // namespace
}  // namespace brimlow
