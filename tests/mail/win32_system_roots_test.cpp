// On Windows, mail over TLS trusts the system's root store: a relay whose authority is not
// in the store is refused before anything is sent, and accepted without any certificate
// file once the authority is in (it is new on every run, so it starts out of the store). The
// authority, the relay's certificate (for 127.0.0.1) and its key come from a folder made by
// the HTTPS peer's script (nginx_tls_peer.py), named by BRIMLOW_TLS_PEER_DIR.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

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

bool connect_with_tls(const ScriptedSmtpPeer& peer, std::string& error) {
  SmtpConnection connection;
  connection.tls_mode = SmtpTlsMode::kTls;
  const bool connected = smtp_connect(connection, "127.0.0.1", peer.port(), "", "", 5000);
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
  ScriptedSmtpPeer peer({"220 relay\r\n", "250 hello\r\n"}, tls);
  EXPECT_TRUE(connect_with_tls(peer, error)) << error;
}

}  // namespace
}  // namespace brimlow
