// OpenSSL reads no configuration file but the system's own (on POSIX; none on Windows): one
// named by OPENSSL_CONF (standing in for one planted where OpenSSL would look, or handed in
// by the environment) that caps TLS at version 1.0 changes nothing, and a relay with a
// trusted certificate is still reached over TLS 1.2 or newer. (OpenSSL sets itself up once
// per process, so this program holds this one test; tests/platform/tls_policy_test.cpp
// shows that the system's file is read.)

#include <openssl/ssl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "mail/smtp_client.h"
#include "platform/tls_trust.h"
#include "tests/mail/scripted_smtp_peer.h"
#include "tests/mail/throwaway_ca.h"

namespace brimlow {
namespace {

using testing_support::ScriptedSmtpPeer;
using testing_support::ThrowawayCa;

TEST(TlsConfigurationTest, AConfigurationFileThatCapsTlsChangesNothing) {
  const ThrowawayCa& ca = ThrowawayCa::for_this_process();  // the openssl command, before
  ASSERT_TRUE(ca.ready());                                   // the cap is in the environment
  const std::filesystem::path config =
      std::filesystem::temp_directory_path() / ("brimlow-capped-" + std::to_string(::getpid()));
  std::ofstream(config) << "openssl_conf = init\n[init]\nssl_conf = ssl\n"
                           "[ssl]\nsystem_default = capped\n"
                           "[capped]\nMaxProtocol = TLSv1\nMinProtocol = TLSv1\n";
  ASSERT_EQ(::setenv("OPENSSL_CONF", config.c_str(), 1), 0);

  start_tls_library();  // as every program's main does first

  // The cap would show on every new context; the relay's too, so the handshake would fail.
  SSL_CTX* context = SSL_CTX_new(TLS_client_method());
  ASSERT_NE(context, nullptr);
  EXPECT_EQ(SSL_CTX_get_max_proto_version(context), 0);
  SSL_CTX_free(context);

  const ThrowawayCa::Server server = ca.localhost();
  ScriptedSmtpPeer peer({"220 relay\r\n", "250 hello\r\n"},
                        ScriptedSmtpPeer::Tls{server.certificate, server.key, true});
  SmtpConnection connection;
  connection.tls_mode = SmtpTlsMode::kTls;
  connection.test_ca_file = ca.ca_file();
  EXPECT_TRUE(smtp_connect(connection, "localhost", peer.port(), "user", "pw", 5000))
      << connection.last_error;
  smtp_close_at_exit(connection);
  std::filesystem::remove(config);
}

}  // namespace
}  // namespace brimlow
