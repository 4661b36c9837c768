// The client's two TLS modes against real peers on 127.0.0.1, all with certificates from
// an authority the test makes and trusts through the connection's test-only CA file:
// Debian's aiosmtpd for whole deliveries, and the scripted peer where the exact lines (and
// the lines that must never come) matter.

#include <stdlib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <ostream>
#include <stop_token>
#include <string>
#include <vector>

#include "base/codepage.h"
#include "mail/smtp_client.h"
#include "mail/smtp_encoding.h"
#include "tests/mail/capture_smtp_server.h"
#include "tests/mail/scripted_smtp_peer.h"
#include "tests/mail/stored_message.h"
#include "tests/mail/throwaway_ca.h"
#include "tests/support/stop_soon.h"

namespace brimlow {
namespace {

namespace fs = std::filesystem;
using testing_support::CaptureSmtpServer;
using testing_support::ScriptedSmtpPeer;
using testing_support::ThrowawayCa;

const std::string kUser = "me@x.test";
const std::string kPassword = "pa55 word";
// The machine's name the greeting carries, whatever this machine is called.
constexpr const char* kMachineName = "brimlow-test-host";

class SmtpTlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ca_->ready()) << "the openssl command could not make the test certificates";
    ASSERT_FALSE(directory_.empty());
  }

  // aiosmtpd in `mode` ("starttls" or "tls") presenting `certificate`.
  int start_server(const std::string& mode, const ThrowawayCa::Server& certificate,
                   std::vector<std::string> extra = {}) {
    extra.insert(extra.end(), {"--tls", mode, "--cert", certificate.certificate, "--key",
                               certificate.key});
    server_ = std::make_unique<CaptureSmtpServer>(directory_, kUser, kPassword, extra);
    return server_->port();
  }

  void trust_test_ca(SmtpConnection& connection, SmtpTlsMode mode) const {
    connection.tls_mode = mode;
    connection.test_ca_file = ca_->ca_file();
  }

  const ThrowawayCa* ca_ = &ThrowawayCa::for_this_process();
  testing_support::MailDirectory mail_directory_;
  const fs::path directory_ = mail_directory_.path();
  std::unique_ptr<CaptureSmtpServer> server_;  // stops before the folder goes
};

// ---- aiosmtpd ------------------------------------------------------------------------

struct DeliveryCase {
  const char* name;
  const char* server_mode;
  SmtpTlsMode mode;
  const char* host;            // what the certificate must name
  const char* excluded;        // a mechanism the server does not offer, or nullptr
  const char* expected_login;  // the AUTH line the client must choose
};

void PrintTo(const DeliveryCase& c, std::ostream* out) { *out << c.name; }

class SmtpTlsDeliveryTest : public SmtpTlsTest,
                            public ::testing::WithParamInterface<DeliveryCase> {};

TEST_P(SmtpTlsDeliveryTest, TheAlertArrivesIntactAndTheLoginFollowsTheHandshake) {
  const DeliveryCase& c = GetParam();
  std::vector<std::string> extra;
  if (c.excluded != nullptr) extra = {"--exclude-mechanism", c.excluded};
  const int port = start_server(c.server_mode, ca_->localhost(), extra);
  ASSERT_GT(port, 0) << "aiosmtpd did not start (is python3-aiosmtpd installed?)";

  SmtpConnection connection;
  trust_test_ca(connection, c.mode);
  std::vector<SmtpTraceEvent> trace;
  connection.trace = [&](const SmtpTraceEvent& event) { trace.push_back(event); };
  ASSERT_TRUE(smtp_connect(connection, c.host, port, kUser, kPassword)) << connection.last_error;

  const Text subject = gbk(u"站点无法访问 - Brimlow提醒您");
  Text body = gbk(u"<div>\r\n<p>您的网站出现无法访问的情况，具体网址：</p>\r\n");
  for (int i = 0; i < 40; ++i) body += gbk(u"http://www.example.org/ - 错误码：超时\r\n");
  ASSERT_EQ(smtp_send_mail(connection, subject, body, "a@x.test", kUser, kUser, kUser), "");
  EXPECT_TRUE(smtp_close(connection));

  ASSERT_TRUE(fs::exists(directory_ / "1.eml"));
  EXPECT_EQ(testing_support::read_file(directory_ / "1.session"), "tls yes\n");
  EXPECT_EQ(testing_support::read_file(directory_ / "1.envelope"),
            "me@x.test\na@x.test\nme@x.test\nme@x.test\n");
  auto fields = testing_support::parse_message(directory_ / "1.eml");
  EXPECT_EQ(fields["subject"], subject);
  EXPECT_EQ(fields["body"], body);

  // The handshake succeeded before any login line, and the mechanism is the one offered.
  const auto handshake = std::find_if(trace.begin(), trace.end(), [](const auto& e) {
    return e.kind == SmtpTraceEvent::Kind::kTls && e.code == 0;
  });
  const auto login = std::find_if(trace.begin(), trace.end(), [](const auto& e) {
    return e.kind == SmtpTraceEvent::Kind::kSent && e.text.rfind("AUTH", 0) == 0;
  });
  ASSERT_NE(handshake, trace.end());
  ASSERT_NE(login, trace.end());
  EXPECT_LT(handshake - trace.begin(), login - trace.begin());
  EXPECT_EQ(login->text, c.expected_login);
  EXPECT_EQ(handshake->text.rfind("TLSv1.", 0), 0u) << handshake->text;
}

INSTANTIATE_TEST_SUITE_P(
    BothModes, SmtpTlsDeliveryTest,
    ::testing::Values(
        DeliveryCase{"StartTlsLogin", "starttls", SmtpTlsMode::kStartTls, "localhost", nullptr,
                     "AUTH LOGIN"},
        DeliveryCase{"StartTlsPlain", "starttls", SmtpTlsMode::kStartTls, "localhost", "LOGIN",
                     "AUTH PLAIN"},
        DeliveryCase{"TlsLogin", "tls", SmtpTlsMode::kTls, "localhost", nullptr, "AUTH LOGIN"},
        DeliveryCase{"TlsPlain", "tls", SmtpTlsMode::kTls, "localhost", "LOGIN", "AUTH PLAIN"},
        // A dotted address is checked against the certificate's IP entry.
        DeliveryCase{"TlsByAddress", "tls", SmtpTlsMode::kTls, "127.0.0.1", nullptr,
                     "AUTH LOGIN"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SmtpTlsTest, AnAuthorityOutsideTheSystemStoreIsRefusedWithoutTheTestCa) {
  const int port = start_server("tls", ca_->localhost());
  ASSERT_GT(port, 0);
  SmtpConnection connection;
  connection.tls_mode = SmtpTlsMode::kTls;  // no test CA: only the system's store counts
  EXPECT_FALSE(smtp_connect(connection, "localhost", port, kUser, kPassword));
  EXPECT_FALSE(connection.connected);
  EXPECT_FALSE(connection.socket.is_open());
  EXPECT_NE(connection.last_error.find("unable to get local issuer certificate"), Text::npos)
      << connection.last_error;
  // The same server and connection object work once the authority is trusted.
  trust_test_ca(connection, SmtpTlsMode::kTls);
  EXPECT_TRUE(smtp_connect(connection, "localhost", port, kUser, kPassword));
}

// ---- scripted peer: the lines that must never come -----------------------------------

enum class Certificate { kNone, kLocalhost, kOtherHost, kExpired, kSelfSigned };

struct RefusalCase {
  const char* name;
  SmtpTlsMode mode;
  Certificate certificate;  // what the peer presents (kNone: it never speaks TLS)
  std::vector<std::string> script;
  std::vector<std::string> expected_lines;  // "EHLO" stands for "EHLO <local host name>"
  const char* expected_error;               // part of last_error
};

void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }

class SmtpTlsRefusalTest : public SmtpTlsTest,
                           public ::testing::WithParamInterface<RefusalCase> {};

const std::string kGreeting = "220 peer ready\r\n";
const std::string kWithStartTls = "250-peer\r\n250-AUTH LOGIN PLAIN\r\n250 STARTTLS\r\n";

TEST_P(SmtpTlsRefusalTest, NoLoginAndNoMailEverFollow) {
  const RefusalCase& c = GetParam();
  ScriptedSmtpPeer::Tls tls{};
  const ThrowawayCa::Server server = c.certificate == Certificate::kOtherHost ? ca_->other_host()
                                     : c.certificate == Certificate::kExpired ? ca_->expired()
                                     : c.certificate == Certificate::kSelfSigned
                                         ? ca_->self_signed()
                                         : ca_->localhost();
  if (c.certificate != Certificate::kNone) {
    tls = {server.certificate, server.key, c.mode == SmtpTlsMode::kTls};
  }
  ScriptedSmtpPeer peer(c.script, tls);

  SmtpConnection connection;
  connection.test_host_name = kMachineName;
  trust_test_ca(connection, c.mode);
  EXPECT_FALSE(smtp_connect(connection, "localhost", peer.port(), kUser, kPassword));
  EXPECT_FALSE(connection.connected);
  EXPECT_FALSE(connection.socket.is_open());
  EXPECT_NE(connection.last_error.find(c.expected_error), Text::npos) << connection.last_error;
  // Nothing goes out on a connection that was refused.
  EXPECT_NE(smtp_send_mail(connection, "s", "b", "a@x.test", "", "", kUser), "");

  std::vector<std::string> expected = c.expected_lines;
  for (std::string& line : expected) {
    if (line == "EHLO") line += std::string(" ") + kMachineName;
  }
  std::vector<std::string> got = peer.wait_for_lines(expected.size());
  // A plain peer on the TLS port may take bytes of the client's hello for text lines.
  if (c.certificate == Certificate::kNone && c.mode == SmtpTlsMode::kTls &&
      got.size() > expected.size()) {
    got.resize(expected.size());
  }
  EXPECT_EQ(got, expected);
  const auto lines = peer.lines();
  EXPECT_TRUE(std::none_of(lines.begin(), lines.end(), [](const std::string& line) {
    return line.rfind("AUTH", 0) == 0 || line.rfind("MAIL", 0) == 0;
  }));
}

const std::string kConnected = ScriptedSmtpPeer::kConnected;
const std::string kTlsFailed = ScriptedSmtpPeer::kTlsFailed;

INSTANTIATE_TEST_SUITE_P(
    Refusals, SmtpTlsRefusalTest,
    ::testing::Values(
        RefusalCase{"StartTlsNotOffered", SmtpTlsMode::kStartTls, Certificate::kNone,
                    {kGreeting, "250-peer\r\n250 AUTH LOGIN PLAIN\r\n"},
                    {kConnected, "EHLO", "QUIT"}, "does not offer STARTTLS"},
        RefusalCase{"StartTlsRefused", SmtpTlsMode::kStartTls, Certificate::kNone,
                    {kGreeting, kWithStartTls, "454 4.7.0 TLS not available\r\n"},
                    {kConnected, "EHLO", "STARTTLS", "QUIT"}, "TLS not available"},
        RefusalCase{"StartTlsEhloRefused", SmtpTlsMode::kStartTls, Certificate::kNone,
                    {kGreeting, "502 no\r\n"}, {kConnected, "EHLO", "QUIT"}, ""},
        RefusalCase{"StartTlsOtherHost", SmtpTlsMode::kStartTls, Certificate::kOtherHost,
                    {kGreeting, kWithStartTls, "220 go ahead\r\n"},
                    {kConnected, "EHLO", "STARTTLS", kTlsFailed}, "hostname mismatch"},
        RefusalCase{"StartTlsExpired", SmtpTlsMode::kStartTls, Certificate::kExpired,
                    {kGreeting, kWithStartTls, "220 go ahead\r\n"},
                    {kConnected, "EHLO", "STARTTLS", kTlsFailed}, "certificate has expired"},
        RefusalCase{"TlsOtherHost", SmtpTlsMode::kTls, Certificate::kOtherHost, {kGreeting},
                    {kConnected, kTlsFailed}, "hostname mismatch"},
        RefusalCase{"TlsExpired", SmtpTlsMode::kTls, Certificate::kExpired, {kGreeting},
                    {kConnected, kTlsFailed}, "certificate has expired"},
        RefusalCase{"TlsSelfSigned", SmtpTlsMode::kTls, Certificate::kSelfSigned, {kGreeting},
                    {kConnected, kTlsFailed}, "self-signed certificate"},
        // A plain-text server on the TLS port: the greeting is no handshake.
        RefusalCase{"TlsPlainPeer", SmtpTlsMode::kTls, Certificate::kNone, {kGreeting},
                    {kConnected}, "handshake failed"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SmtpTlsTest, StartTlsGreetsAgainInsideTlsBeforeTheLogin) {
  const ThrowawayCa::Server server = ca_->localhost();
  ScriptedSmtpPeer peer({kGreeting, kWithStartTls, "220 go ahead\r\n",
                         "250-peer\r\n250 AUTH LOGIN\r\n", "334 VXNlcm5hbWU6\r\n",
                         "334 UGFzc3dvcmQ6\r\n", "235 ok\r\n"},
                        ScriptedSmtpPeer::Tls{server.certificate, server.key, false});
  SmtpConnection connection;
  connection.test_host_name = kMachineName;
  trust_test_ca(connection, SmtpTlsMode::kStartTls);
  ASSERT_TRUE(smtp_connect(connection, "localhost", peer.port(), kUser, kPassword))
      << connection.last_error;
  const std::string ehlo = std::string("EHLO ") + kMachineName;
  const std::vector<std::string> expected = {
      kConnected, ehlo, "STARTTLS", ScriptedSmtpPeer::kTlsStarted, ehlo, "AUTH LOGIN",
      "bWVAeC50ZXN0", "cGE1NSB3b3Jk"};
  EXPECT_EQ(peer.wait_for_lines(expected.size()), expected);
}

// ---- a peer that stalls inside the handshake ----------------------------------------

struct StallCase {
  const char* name;
  SmtpTlsMode mode;
  std::vector<std::string> script;  // a plain peer: it never answers the client's hello
};

void PrintTo(const StallCase& c, std::ostream* out) { *out << c.name; }

class SmtpTlsStallTest : public SmtpTlsTest, public ::testing::WithParamInterface<StallCase> {};

TEST_P(SmtpTlsStallTest, FailsWithinTheReplyTimeOut) {
  const StallCase& c = GetParam();
  ScriptedSmtpPeer peer(c.script);
  SmtpConnection connection;
  trust_test_ca(connection, c.mode);
  std::stop_source never_asked;  // the waits go in slices, as in the program
  connection.stop = never_asked.get_token();
  constexpr int kTimeoutMs = 300;
  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(smtp_connect(connection, "localhost", peer.port(), kUser, kPassword, kTimeoutMs));
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_LT(took, std::chrono::seconds(3));  // not the peer's own patience, nor for ever
  EXPECT_GE(took, std::chrono::milliseconds(kTimeoutMs));
  EXPECT_NE(connection.last_error.find("handshake stalled"), Text::npos) << connection.last_error;
  EXPECT_FALSE(connection.socket.is_open());
  const auto lines = peer.lines();
  EXPECT_TRUE(std::none_of(lines.begin(), lines.end(),
                           [](const std::string& line) { return line == "QUIT"; }))
      << "nothing goes out in plain text once the handshake began";
}

INSTANTIATE_TEST_SUITE_P(
    BothModes, SmtpTlsStallTest,
    ::testing::Values(StallCase{"Tls", SmtpTlsMode::kTls, {ScriptedSmtpPeer::kSilent}},
                      StallCase{"StartTls",
                                SmtpTlsMode::kStartTls,
                                {kGreeting, kWithStartTls, "220 go ahead\r\n",
                                 ScriptedSmtpPeer::kSilent}}),
    [](const auto& info) { return std::string(info.param.name); });

// The program closes while the handshake waits: it ends soon after the stop request with
// the time-out's failure, and nothing goes out in plain text.
TEST_F(SmtpTlsTest, AStopRequestEndsTheHandshakePromptlyAsItsTimeOutWould) {
  SmtpConnection connection;
  trust_test_ca(connection, SmtpTlsMode::kTls);
  {
    // Loading the trusted certificates is work, not a wait: done once, before the stop.
    ScriptedSmtpPeer first({ScriptedSmtpPeer::kSilent});
    EXPECT_FALSE(smtp_connect(connection, "localhost", first.port(), kUser, kPassword, 100));
  }
  ScriptedSmtpPeer peer({ScriptedSmtpPeer::kSilent});
  testing_support::StopSoon stop;
  connection.stop = stop.token();
  EXPECT_FALSE(smtp_connect(connection, "localhost", peer.port(), kUser, kPassword, 10000));
  EXPECT_GE(stop.elapsed(), testing_support::kStopAfter);
  EXPECT_LT(stop.elapsed(), testing_support::kStoppedWithin);
  EXPECT_NE(connection.last_error.find("handshake stalled"), Text::npos) << connection.last_error;
  EXPECT_FALSE(connection.tls.is_active());
  EXPECT_FALSE(connection.socket.is_open());
  const auto lines = peer.lines();
  EXPECT_TRUE(std::none_of(lines.begin(), lines.end(),
                           [](const std::string& line) { return line == "QUIT"; }));
}

}  // namespace
}  // namespace brimlow
