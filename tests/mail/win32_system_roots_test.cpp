// On Windows, mail over TLS trusts the system's root store: a relay whose authority is not
// in the store is refused before anything is sent, and accepted without any certificate
// file once the authority is in (it is new on every run, so it starts out of the store). The
// authority, the relay's certificate (for 127.0.0.1) and its key come from a folder made by
// the HTTPS peer's script (nginx_tls_peer.py), named by BRIMLOW_TLS_PEER_DIR.

#include <gtest/gtest.h>

#include <cstdlib>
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

std::string peer_file(const std::string& name) {
  const char* folder = std::getenv("BRIMLOW_TLS_PEER_DIR");
  return folder ? std::string(folder) + "/" + name : std::string();
}
// Made by win32_planted_openssl_files.py, which planted its authority (and an openssl.cnf
// capping TLS at 1.0) in every folder the programs name for OpenSSL.
std::string planted_file(const char* name) { return peer_file(std::string("planted/") + name); }

bool connect_with_tls(const ScriptedSmtpPeer& peer, std::string& error,
                      const char* host = "127.0.0.1", SmtpTlsMode mode = SmtpTlsMode::kTls) {
  SmtpConnection connection;
  connection.tls_mode = mode;
  const bool connected = smtp_connect(connection, host, peer.port(), "user", "pw", 5000);
  error = connection.last_error;
  return connected;
}

TEST(Win32SystemRootsTest, MailOverTlsTrustsTheSystemStoreAndOnlyIt) {
  ASSERT_FALSE(peer_file("ca.pem").empty()) << "BRIMLOW_TLS_PEER_DIR is not set";
  const ScriptedSmtpPeer::Tls tls{peer_file("server.pem"), peer_file("server.key"), true};
  std::string error;
  {
    ScriptedSmtpPeer peer({"220 relay\r\n", "250 hello\r\n"}, tls);
    EXPECT_FALSE(connect_with_tls(peer, error));
    EXPECT_NE(error.find("certificate"), std::string::npos) << error;
    EXPECT_EQ(peer.wait_for_lines(2), (std::vector<std::string>{ScriptedSmtpPeer::kConnected,
                                                               ScriptedSmtpPeer::kTlsFailed}));
  }
  ScopedTrustedRoot trusted(peer_file("ca.pem"));
  ASSERT_TRUE(trusted.added());
  {
    ScriptedSmtpPeer peer({"220 relay\r\n", "250 hello\r\n"}, tls);
    EXPECT_TRUE(connect_with_tls(peer, error)) << error;
  }
}

// The programs name OpenSSL's own folders, and another user has filled them: an authority
// there is not trusted, and the capping configuration there is not read (the trusted relays
// of the other tests are reached over TLS 1.2 or newer meanwhile).
TEST(Win32SystemRootsTest, AnAuthorityPlantedWhereOpenSslLooksIsNotTrusted) {
  ASSERT_FALSE(peer_file("ca.pem").empty()) << "BRIMLOW_TLS_PEER_DIR is not set";
  ScopedTrustedRoot trusted(peer_file("ca.pem"));  // a trusted authority in the store too
  ASSERT_TRUE(trusted.added());
  std::string error;
  {
    ScriptedSmtpPeer peer({"220 relay\r\n", "250 hello\r\n"},
                          {planted_file("planted.pem"), planted_file("server.key"), true});
    EXPECT_FALSE(connect_with_tls(peer, error));
    EXPECT_NE(error.find("unable to get local issuer certificate"), std::string::npos) << error;
    EXPECT_EQ(peer.wait_for_lines(2), (std::vector<std::string>{ScriptedSmtpPeer::kConnected,
                                                               ScriptedSmtpPeer::kTlsFailed}));
  }
  ScriptedSmtpPeer peer({"220 relay\r\n", "250 hello\r\n"},
                        {peer_file("server.pem"), peer_file("server.key"), true});
  EXPECT_TRUE(connect_with_tls(peer, error)) << error;
}

// A certificate the user has distrusted is refused though its authority is trusted, and
// only that one: another from the same authority still passes.
TEST(Win32SystemRootsTest, ACertificateInTheDisallowedStoreIsRefused) {
  ASSERT_FALSE(peer_file("ca.pem").empty()) << "BRIMLOW_TLS_PEER_DIR is not set";
  ScopedTrustedRoot trusted(peer_file("ca.pem"));
  ASSERT_TRUE(trusted.added());
  ScopedTrustedRoot distrusted(peer_file("distrusted.pem"), L"Disallowed");
  ASSERT_TRUE(distrusted.added());
  std::string error;
  {
    ScriptedSmtpPeer peer({"220 relay\r\n", "250 hello\r\n"},
                          {peer_file("distrusted.pem"), peer_file("server.key"), true});
    EXPECT_FALSE(connect_with_tls(peer, error));
    EXPECT_NE(error.find("certificate rejected"), std::string::npos) << error;
    EXPECT_EQ(peer.wait_for_lines(2), (std::vector<std::string>{ScriptedSmtpPeer::kConnected,
                                                               ScriptedSmtpPeer::kTlsFailed}));
  }
  ScriptedSmtpPeer peer({"220 relay\r\n", "250 hello\r\n"},
                        {peer_file("server.pem"), peer_file("server.key"), true});
  EXPECT_TRUE(connect_with_tls(peer, error)) << error;
}

// With the authority in the store, what verification refuses on Linux is refused here as
// well, before anything is sent.
struct RefusalCase {
  const char* name;
  const char* certificate;  // in BRIMLOW_TLS_PEER_DIR, with server.key
  const char* host;         // what the client asks for; the certificates name 127.0.0.1
  const char* error;
};

void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }

class Win32TlsRefusalTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(Win32TlsRefusalTest, NothingIsSentOverACertificateVerificationRefuses) {
  const RefusalCase& c = GetParam();
  ASSERT_FALSE(peer_file("ca.pem").empty()) << "BRIMLOW_TLS_PEER_DIR is not set";
  ScopedTrustedRoot trusted(peer_file("ca.pem"));
  ASSERT_TRUE(trusted.added());
  const ScriptedSmtpPeer::Tls tls{peer_file(c.certificate), peer_file("server.key"), true};
  ScriptedSmtpPeer peer({"220 relay\r\n", "250 hello\r\n"}, tls);
  std::string error;
  EXPECT_FALSE(connect_with_tls(peer, error, c.host));
  EXPECT_NE(error.find(c.error), std::string::npos) << error;
  EXPECT_EQ(peer.wait_for_lines(2), (std::vector<std::string>{ScriptedSmtpPeer::kConnected,
                                                             ScriptedSmtpPeer::kTlsFailed}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Win32TlsRefusalTest,
    ::testing::Values(RefusalCase{"other_name", "server.pem", "localhost", "hostname mismatch"},
                      RefusalCase{"expired", "expired.pem", "127.0.0.1", "certificate has expired"},
                      RefusalCase{"self_signed", "self.pem", "127.0.0.1", "self-signed certificate"}),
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
