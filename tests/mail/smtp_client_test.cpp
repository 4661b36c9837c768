/*
 * Tests the SMTP client's connect, reply parsing, greeting name, stop handling, closing and
 * sending against ScriptedSmtpPeer on 127.0.0.1. Each test checks both the client's return values
 * and state and the exact lines the peer recorded, which begin with kConnected. Timing tests use
 * steady_clock or StopSoon to bound how long a failing wait may take. FullListener supplies a port
 * whose TCP handshake never completes. The SmtpSendTest fixture connects with HELO and no login,
 * and its sent() drops the first two recorded lines.
 */
#include "mail/smtp_client.h"

#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/codepage.h"
#include "mail/smtp_encoding.h"
#include "platform/local_clock.h"
#include "tests/mail/scripted_smtp_peer.h"
#include "tests/support/case_name.h"
#include "tests/support/loopback_sockets.h"
#include "tests/support/stop_soon.h"

namespace brimlow {
namespace {

// Case tables print as their names in test listings and failures.
template <typename Case>
  requires requires(const Case& c) { c.name; }
// The template only applies to case types with a name member, and googletest finds it in this
// namespace when it prints a parameter.
void PrintTo(const Case& c, std::ostream* out) {
  *out << c.name;
}

using testing_support::ScriptedSmtpPeer;
using Lines = std::vector<std::string>;

// Keeps the failing cases quick, since many of them end only when a reply wait runs out.
constexpr int kShortTimeoutMs = 300;
const char* const kConnected = ScriptedSmtpPeer::kConnected;

// The base64 login line as the client sends it, without its CR LF: one line, however long.
std::string login_line(const std::string& text) { return base64_encode(text); }

// Built from the machine's own name at run time, so the expected lines follow whatever host the
// tests run on.
std::string ehlo() { return "EHLO " + local_host_name(); }
std::string helo() { return "HELO " + local_host_name(); }

// expected is checked three ways: smtp_connect's return value, connection.connected and whether
// the socket is open. expected_lines is the exact sequence the peer records.
struct ConnectCase {
  const char* name;
  std::vector<std::string> script;
  Text user;
  Text password;
  bool expected;
  Lines expected_lines;
};

class SmtpConnectTest : public ::testing::TestWithParam<ConnectCase> {};

TEST_P(SmtpConnectTest, GreetsAndLogsInAsTheServerAllows) {
  const ConnectCase& c = GetParam();
  ScriptedSmtpPeer peer(c.script);
  SmtpConnection connection;
  EXPECT_EQ(smtp_connect(connection, "127.0.0.1", peer.port(), c.user, c.password,
                         kShortTimeoutMs),
            c.expected);
  EXPECT_EQ(connection.connected, c.expected);
  // The socket is left open only after a successful connect. Every failure closes it.
  EXPECT_EQ(connection.socket.is_open(), c.expected);
  EXPECT_EQ(peer.wait_for_lines(c.expected_lines.size()), c.expected_lines);
}

const std::string kUser = "me@x.test";
const std::string kPassword = "s3cret";
// 100 bytes: its base64 form (136 characters) is longer than a body line.
const std::string kLongPassword =
    "7hX!q2Lm#9Rv@4Tz^8Kw&1Nb*6Jd(3Gs)5Fp-0Hc=2Ya+7Ue?9Io~4Pl_6Mk;8Nj:1Bh,3Vg.5Cf/"
    "7Xd|9Zs[0A]Qe{2Wr}4Ty<6";

// Script entry one is the greeting, and each later entry answers the next line the client sends.
// When the server offers both PLAIN and LOGIN, the client uses LOGIN. AUTH PLAIN sends NUL, user,
// NUL, password in base64 after the 334. The connect also succeeds when no usable mechanism is
// offered, or when a 235 comes straight after AUTH LOGIN. An empty password greets with HELO only.
// Every failing row ends with QUIT. A reply made of LF-only lines never completes and times out.
INSTANTIATE_TEST_SUITE_P(
    Cases, SmtpConnectTest,
    ::testing::Values(
        ConnectCase{"auth login",
                    {"220 ready\r\n", "250-peer\r\n250-AUTH PLAIN LOGIN\r\n250 SIZE 100\r\n",
                     "334 VXNlcm5hbWU6\r\n", "334 UGFzc3dvcmQ6\r\n", "235 welcome\r\n"},
                    kUser, kPassword, true,
                    {kConnected, ehlo(), "AUTH LOGIN", login_line(kUser),
                     login_line(kPassword)}},
        ConnectCase{"auth plain",
                    {"220 ready\r\n", "250-peer\r\n250-AUTH PLAIN\r\n250 OK\r\n", "334 \r\n",
                     "235 welcome\r\n"},
                    kUser, kPassword, true,
                    {kConnected, ehlo(), "AUTH PLAIN",
                     login_line(std::string("\0", 1) + kUser + std::string("\0", 1) + kPassword)}},
        ConnectCase{"long password is one login line",
                    {"220 ready\r\n", "250-peer\r\n250 AUTH LOGIN\r\n", "334 a\r\n",
                     "334 b\r\n", "235 welcome\r\n"},
                    kUser, kLongPassword, true,
                    {kConnected, ehlo(), "AUTH LOGIN", login_line(kUser),
                     login_line(kLongPassword)}},
        ConnectCase{"long plain answer is one line",
                    {"220 ready\r\n", "250-peer\r\n250 AUTH PLAIN\r\n", "334 \r\n",
                     "235 welcome\r\n"},
                    kUser, kLongPassword, true,
                    {kConnected, ehlo(), "AUTH PLAIN",
                     login_line(std::string("\0", 1) + kUser + std::string("\0", 1) +
                                kLongPassword)}},
        ConnectCase{"auth equals login form",
                    {"220 ready\r\n", "250-peer\r\n250-AUTH=LOGIN\r\n250 OK\r\n", "334 a\r\n",
                     "334 b\r\n", "235 welcome\r\n"},
                    kUser, kPassword, true,
                    {kConnected, ehlo(), "AUTH LOGIN", login_line(kUser),
                     login_line(kPassword)}},
        ConnectCase{"auth words ignore case",
                    {"220 ready\r\n", "250-peer\r\n250-auth cram-md5 login\r\n250 OK\r\n",
                     "334 a\r\n", "334 b\r\n", "235 welcome\r\n"},
                    kUser, kPassword, true,
                    {kConnected, ehlo(), "AUTH LOGIN", login_line(kUser),
                     login_line(kPassword)}},
        ConnectCase{"no auth line",
                    {"220 ready\r\n", "250-peer\r\n250 SIZE 1000\r\n"},
                    kUser, kPassword, true,
                    {kConnected, ehlo()}},
        ConnectCase{"auth without login or plain",
                    {"220 ready\r\n", "250-peer\r\n250 AUTH CRAM-MD5 XOAUTH2\r\n"},
                    kUser, kPassword, true,
                    {kConnected, ehlo()}},
        ConnectCase{"ehlo refused then helo",
                    {"220 ready\r\n", "502 what\r\n", "250 hello\r\n"},
                    kUser, kPassword, true,
                    {kConnected, ehlo(), helo()}},
        ConnectCase{"empty password greets with helo",
                    {"220 ready\r\n", "250 hello\r\n"},
                    kUser, "", true,
                    {kConnected, helo()}},
        ConnectCase{"first 334 answered with 235",
                    {"220 ready\r\n", "250-peer\r\n250 AUTH LOGIN\r\n", "235 known\r\n"},
                    kUser, kPassword, true,
                    {kConnected, ehlo(), "AUTH LOGIN"}},
        ConnectCase{"login refused",
                    {"220 ready\r\n", "250-peer\r\n250 AUTH LOGIN\r\n", "334 a\r\n", "334 b\r\n",
                     "535 bad credentials\r\n", "221 bye\r\n"},
                    kUser, kPassword, false,
                    {kConnected, ehlo(), "AUTH LOGIN", login_line(kUser), login_line(kPassword),
                     "QUIT"}},
        ConnectCase{"user refused",
                    {"220 ready\r\n", "250-peer\r\n250 AUTH LOGIN\r\n", "334 a\r\n",
                     "501 no such user\r\n", "221 bye\r\n"},
                    kUser, kPassword, false,
                    {kConnected, ehlo(), "AUTH LOGIN", login_line(kUser), "QUIT"}},
        ConnectCase{"greeting refused",
                    {"554 go away\r\n", "221 bye\r\n"},
                    kUser, kPassword, false,
                    {kConnected, "QUIT"}},
        ConnectCase{"helo refused",
                    {"220 ready\r\n", "550 not you\r\n", "221 bye\r\n"},
                    "", "", false,
                    {kConnected, helo(), "QUIT"}},
        // A reply completes only with a line whose fourth character is a space.
        ConnectCase{"greeting never completes",
                    {"220-ready\r\n220\r\n", "221 bye\r\n"},
                    "", "", false,
                    {kConnected, "QUIT"}},
        ConnectCase{"lf only replies time out",
                    {"220 ready\n", "221 bye\n"},
                    "", "", false,
                    {kConnected, "QUIT"}},
        ConnectCase{"reply in two pieces",
                    {std::string("220-first\r\n") + ScriptedSmtpPeer::kPause + "220 second\r\n",
                     "250 hello\r\n"},
                    "", "", true,
                    {kConnected, helo()}},
        // The last line arrives in two pieces: "250 AUTH LO" alone must not end the reply.
        ConnectCase{"auth line in two pieces",
                    {"220 ready\r\n",
                     std::string("250 AUTH LO") + ScriptedSmtpPeer::kPause + "GIN\r\n",
                     "334 a\r\n", "334 b\r\n", "235 welcome\r\n"},
                    kUser, kPassword, true,
                    {kConnected, ehlo(), "AUTH LOGIN", login_line(kUser),
                     login_line(kPassword)}},
        // The greeting's LF comes after a pause and is read with the EHLO reply.
        ConnectCase{"greeting lf read with the next reply",
                    {std::string("220 ready\r") + ScriptedSmtpPeer::kPause + "\n",
                     "250-AUTH LOGIN\r\n250 OK\r\n", "334 a\r\n", "334 b\r\n",
                     "235 welcome\r\n"},
                    kUser, kPassword, true,
                    {kConnected, ehlo(), "AUTH LOGIN", login_line(kUser),
                     login_line(kPassword)}}),
    testing_support::CaseName());

// A reply that never ends fails the wait in bounded time and memory, even though bytes
// keep arriving within every reply time-out.
TEST(SmtpConnectTest, EndlessRepliesFailInBoundedTime) {
  // Drip sends "220-" one byte every 20 ms and flood resends "220-endless\r\n" endlessly. In both
  // cases bytes keep arriving, but no line ever ends the reply.
  const std::string drip = std::string(1, ScriptedSmtpPeer::kDrip) + "220-";
  const std::string flood = std::string(1, ScriptedSmtpPeer::kFlood) + "220-endless\r\n";
  for (const std::string& reply : {drip, flood}) {
    ScriptedSmtpPeer peer({reply});
    SmtpConnection connection;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(smtp_connect(connection, "127.0.0.1", peer.port(), "", "", 100));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    EXPECT_FALSE(connection.socket.is_open());
    // -1 marks that no complete reply was read.
    EXPECT_EQ(connection.last_reply_code, -1);
  }
}

TEST(SmtpConnectTest, ParsesEveryLineOfAMultiLineReply) {
  // The EHLO reply has four lines. Keywords come from each line's first word after the code, and
  // parameters are the rest with blanks trimmed, so "SIZE   1000 " gives "SIZE" and "1000".
  ScriptedSmtpPeer peer({"220 ready\r\n",
                         "250-peer.test greets you\r\n250-PIPELINING\r\n"
                         "250-SIZE   1000 \r\n250 8BITMIME\r\n"});
  SmtpConnection connection;
  ASSERT_TRUE(smtp_connect(connection, "127.0.0.1", peer.port(), kUser, kPassword));
  EXPECT_EQ(connection.last_reply_code, 250);
  EXPECT_EQ(connection.reply_keywords, (TextArray{"peer.test", "PIPELINING", "SIZE", "8BITMIME"}));
  EXPECT_EQ(connection.reply_parameters, (TextArray{"greets you", "", "1000", ""}));
  // last_error holds the last line's text after its code.
  EXPECT_EQ(connection.last_error, "8BITMIME");
}

struct ReplyCase {
  const char* name;
  std::string reply;
  int code;
  TextArray keywords;
  TextArray parameters;
  Text last_error;
};

class SmtpReadReplyTest : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(SmtpReadReplyTest, SplitsTheReplyIntoCodeKeywordsAndParameters) {
  const ReplyCase& c = GetParam();
  // The third entry answers the NOOP that the test writes straight to the socket, bypassing the
  // client's command functions.
  ScriptedSmtpPeer peer({"220 ready\r\n", "250 hello\r\n", c.reply});
  SmtpConnection connection;
  ASSERT_TRUE(smtp_connect(connection, "127.0.0.1", peer.port(), "", "", kShortTimeoutMs));
  ASSERT_TRUE(connection.socket.send_all("NOOP\r\n", kShortTimeoutMs));
  // Each row passes its own expected code, including 0 for the non-numeric one, so the read is
  // expected to succeed in every case.
  EXPECT_TRUE(smtp_read_reply(connection, c.code));
  EXPECT_EQ(connection.last_reply_code, c.code);
  EXPECT_EQ(connection.reply_keywords, c.keywords);
  EXPECT_EQ(connection.reply_parameters, c.parameters);
  EXPECT_EQ(connection.last_error, c.last_error);
}

// In "blanks trimmed", the line "a   b \t" gives keyword "a" and parameter "b", and last_error
// joins the last line's keyword and parameter with one space, giving "c d". In "code not a
// number", the first three characters read as code 0 and the text after them is still split.
INSTANTIATE_TEST_SUITE_P(
    Cases, SmtpReadReplyTest,
    ::testing::Values(
        ReplyCase{"single line", "250 OK\r\n", 250, {"OK"}, {""}, "OK"},
        ReplyCase{"enhanced code", "221 2.0.0 Bye now\r\n", 221, {"2.0.0"}, {"Bye now"},
                  "2.0.0 Bye now"},
        ReplyCase{"blanks trimmed", "250-a   b \t\r\n250  c  d \r\n", 250, {"a", "c"},
                  {"b", "d"}, "c d"},
        // No line longer than four characters: the raw reply is the error text.
        ReplyCase{"bare code and space", "550 \r\n", 550, {}, {}, "550 \r\n"},
        ReplyCase{"code not a number", "abc x\r\n", 0, {"x"}, {""}, "x"}),
    testing_support::CaseName());

// Without any CR the last line may still be on its way: the reply never completes and the
// wait ends at the time-out.
TEST(SmtpReadReplyTest, NoLineEndNeverCompletes) {
  // This reply has no CR at all, so smtp_read_reply can only end at the time-out.
  ScriptedSmtpPeer peer({"220 ready\r\n", "250 hello\r\n", "250 no line end"});
  SmtpConnection connection;
  ASSERT_TRUE(smtp_connect(connection, "127.0.0.1", peer.port(), "", "", kShortTimeoutMs));
  ASSERT_TRUE(connection.socket.send_all("NOOP\r\n", kShortTimeoutMs));
  EXPECT_FALSE(smtp_read_reply(connection, 250));
  // A time-out leaves -1 and no keywords, just as in EndlessRepliesFailInBoundedTime.
  EXPECT_EQ(connection.last_reply_code, -1);
  EXPECT_TRUE(connection.reply_keywords.empty());
}

// The greeting names the machine by its host name only when that is a domain name; any
// other name (a Chinese Windows machine's, in its code page or in UTF-8, or one cut short
// inside a character) gives way to this end's address literal, which the relay sees as the
// connection's source, here the loopback address.
struct GreetingNameCase {
  const char* name;
  Text host_name;
  // greeted is the name expected after "EHLO " and, when EHLO is refused, after "HELO " as well.
  bool ehlo_refused;  // the relay answers EHLO with 502, so HELO follows
  std::string greeted;
};

class SmtpGreetingNameTest : public ::testing::TestWithParam<GreetingNameCase> {};

TEST_P(SmtpGreetingNameTest, EhloCarriesADomainNameOrTheAddressLiteral) {
  const GreetingNameCase& c = GetParam();
  std::vector<std::string> script = {"220 ready\r\n"};
  script.push_back(c.ehlo_refused ? "502 no\r\n" : "250 peer\r\n");
  // A HELO line is expected only when EHLO is answered with 502.
  if (c.ehlo_refused) script.push_back("250 ok\r\n");
  ScriptedSmtpPeer peer(script);
  SmtpConnection connection;
  // Replaces the machine's real name for this connection only, so each row controls the name that
  // is checked.
  connection.test_host_name = c.host_name;
  // With a login to offer, the client greets with EHLO (without one, with HELO only).
  ASSERT_TRUE(smtp_connect(connection, "127.0.0.1", peer.port(), kUser, kPassword,
                           kShortTimeoutMs));
  Lines expected = {kConnected, "EHLO " + c.greeted};
  if (c.ehlo_refused) expected.push_back("HELO " + c.greeted);
  EXPECT_EQ(peer.wait_for_lines(expected.size()), expected);
}

// The literal is this end's address as the system reports it: none before the connect.
TEST(SmtpGreetingLiteralTest, IsTheSocketsOwnAddress) {
  SmtpConnection connection;
  // Before the connect, local_ipv4 is empty.
  EXPECT_FALSE(connection.socket.local_ipv4());
  ScriptedSmtpPeer peer({"220 ready\r\n", "250 peer\r\n"});
  ASSERT_TRUE(smtp_connect(connection, "127.0.0.1", peer.port(), kUser, kPassword,
                           kShortTimeoutMs));
  const std::optional<std::uint32_t> address = connection.socket.local_ipv4();
  ASSERT_TRUE(address);
  // The bytes are read in memory order and come out as 127, 0, 0, 1, so the value is held in
  // network byte order.
  const auto* bytes = reinterpret_cast<const unsigned char*>(&*address);
  EXPECT_EQ((std::vector<int>{bytes[0], bytes[1], bytes[2], bytes[3]}),
            (std::vector<int>{127, 0, 0, 1}));
}

const std::string kLoopbackLiteral = "[127.0.0.1]";
// 63 characters is the longest label the table accepts. The "label too long" row adds one
// character and is refused.
const std::string kLabel63(63, 'a');

// "longest name" is 3*63 + 3 dots + 61 = 253 characters and is kept, while the last row, with 62
// instead of 61, reaches 254 and falls back to the literal. The other refused rows each break one
// rule: a character outside letters, digits and hyphens, a hyphen at either end of a label, an
// empty label, or a trailing dot.
INSTANTIATE_TEST_SUITE_P(
    Cases, SmtpGreetingNameTest,
    ::testing::Values(
        GreetingNameCase{"letters digits and hyphens", "Mail-PC01", false, "Mail-PC01"},
        GreetingNameCase{"digits only", "1234", false, "1234"},
        GreetingNameCase{"a dotted domain name", "pc7.office.example.org", false,
                         "pc7.office.example.org"},
        GreetingNameCase{"longest label", kLabel63, false, kLabel63},
        GreetingNameCase{"longest name", kLabel63 + "." + kLabel63 + "." + kLabel63 + "." +
                                             std::string(61, 'b'),
                         false, kLabel63 + "." + kLabel63 + "." + kLabel63 + "." +
                                    std::string(61, 'b')},
        GreetingNameCase{"chinese in the code page", gbk(u"张三-PC"), false, kLoopbackLiteral},
        GreetingNameCase{"chinese in utf-8", "\xE5\xBC\xA0\xE4\xB8\x89-PC", false,
                         kLoopbackLiteral},
        GreetingNameCase{"half a character at the end", "PC-\xD5", false, kLoopbackLiteral},
        GreetingNameCase{"the same name after helo", gbk(u"张三-PC"), true, kLoopbackLiteral},
        GreetingNameCase{"empty", "", false, kLoopbackLiteral},
        GreetingNameCase{"underscore", "my_pc", false, kLoopbackLiteral},
        GreetingNameCase{"blank", "my pc", false, kLoopbackLiteral},
        GreetingNameCase{"leading hyphen", "-pc", false, kLoopbackLiteral},
        GreetingNameCase{"trailing hyphen", "pc-.example", false, kLoopbackLiteral},
        GreetingNameCase{"empty label", "pc..example", false, kLoopbackLiteral},
        GreetingNameCase{"trailing dot", "pc.", false, kLoopbackLiteral},
        GreetingNameCase{"label too long", kLabel63 + "a", false, kLoopbackLiteral},
        GreetingNameCase{"name too long", kLabel63 + "." + kLabel63 + "." + kLabel63 + "." +
                                              std::string(62, 'b'),
                         false, kLoopbackLiteral}),
    testing_support::CaseName());

TEST(SmtpConnectTest, RefusesEmptyHostAndDeadPort) {
  SmtpConnection connection;
  // An empty host fails without any network wait.
  EXPECT_FALSE(smtp_connect(connection, "", 25));
  int dead_port = 0;
  {
    ScriptedSmtpPeer peer({});
    dead_port = peer.port();
  }  // nothing listens there any more
  EXPECT_FALSE(smtp_connect(connection, "127.0.0.1", dead_port, "", "", kShortTimeoutMs));
  EXPECT_FALSE(connection.connected);
  EXPECT_FALSE(connection.socket.is_open());
  EXPECT_FALSE(smtp_connect(connection, "no-such-host.invalid", 25, "", "", kShortTimeoutMs));
}

// A listener on 127.0.0.1 whose accept queue is full: it drops new SYNs, so a connect
// to it never completes.
class FullListener {
 public:
  FullListener() {
    // The backlog argument of 0 keeps the accept queue as short as the system allows, and no one
    // ever accepts from it.
    listener_ = testing_support::listen_on_loopback(port_, 0);
    if (listener_ < 0) {
      // A port of 0 marks the failed setup, which the tests assert against.
      port_ = 0;
      return;
    }
    // Three filler connects, each allowed 100 ms, are meant to fill the queue. Their results are
    // not checked.
    fillers_.resize(3);
    for (TcpSocket& filler : fillers_) {
      filler.create();
      filler.connect_to("127.0.0.1", port_, 100);
    }
  }
  ~FullListener() {
    if (listener_ >= 0) testing_support::close_socket(listener_);
  }
  FullListener(const FullListener&) = delete;
  FullListener& operator=(const FullListener&) = delete;

  int port() const { return port_; }  // 0 when the listener could not be set up

 private:
  int listener_ = -1;
  int port_ = 0;
  // The fillers are kept as members, so their connections keep holding the queue for as long as
  // the listener lives.
  std::vector<TcpSocket> fillers_;
};

// A relay that never completes the TCP handshake costs the reply time-out, not the
// system's minutes of SYN retries.
TEST(SmtpConnectTest, GivesUpConnectingAtTheTimeOut) {
  FullListener full;
  ASSERT_NE(full.port(), 0);
  const auto started = std::chrono::steady_clock::now();
  TcpSocket probe;
  ASSERT_TRUE(probe.create());
  // A bare connect to the port must time out first, which shows that the listener really does not
  // accept before smtp_connect itself is tested.
  EXPECT_FALSE(probe.connect_to("127.0.0.1", full.port(), kShortTimeoutMs));
  SmtpConnection connection;
  EXPECT_FALSE(smtp_connect(connection, "127.0.0.1", full.port(), "", "", kShortTimeoutMs));
  // The five-second bound covers both the probe and the client, each given kShortTimeoutMs.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  EXPECT_FALSE(connection.socket.is_open());
}

// Two waits for a reply and one wait for the TCP handshake, so a stop is tested in each kind of
// wait.
enum class SlowRelay { kSilentGreeting, kDrippingGreeting, kNoHandshake };

struct SlowRelayCase {
  const char* name;
  SlowRelay relay;
  // An empty failure matches at position 0 of any last_error, so it places no condition on that
  // row.
  const char* failure;  // in last_error; empty: the connect's own failure leaves none
};

class SmtpStopTest : public ::testing::TestWithParam<SlowRelayCase> {};

// The program closes while the exchange waits (connect, reply): the wait under way ends
// soon after the stop request, long before its time-out, and fails as the time-out would;
// the connection is gone.
TEST_P(SmtpStopTest, AStopRequestEndsTheWaitPromptlyAsItsTimeOutWould) {
  // Held in optionals, so each row builds only the relay it needs.
  std::optional<ScriptedSmtpPeer> peer;
  std::optional<FullListener> full;
  int port = 0;
  switch (GetParam().relay) {
    case SlowRelay::kSilentGreeting:
      peer.emplace(std::vector<std::string>{ScriptedSmtpPeer::kSilent});
      port = peer->port();
      break;
    case SlowRelay::kDrippingGreeting:
      peer.emplace(std::vector<std::string>{std::string(1, ScriptedSmtpPeer::kDrip) + "220-"});
      port = peer->port();
      break;
    case SlowRelay::kNoHandshake:
      full.emplace();
      port = full->port();
      break;
  }
  ASSERT_NE(port, 0);
  SmtpConnection connection;
  testing_support::StopSoon stop;
  connection.stop = stop.token();
  // The 10000 ms time-out is far longer than kStoppedWithin, so only the stop request can end the
  // call in time.
  EXPECT_FALSE(smtp_connect(connection, "127.0.0.1", port, "u", "p", 10000));
  // The lower bound shows the call waited until the stop arrived, rather than failing at once.
  EXPECT_GE(stop.elapsed(), testing_support::kStopAfter);
  EXPECT_LT(stop.elapsed(), testing_support::kStoppedWithin);
  EXPECT_NE(connection.last_error.find(GetParam().failure), Text::npos) << connection.last_error;
  EXPECT_FALSE(connection.socket.is_open());
  EXPECT_FALSE(connection.connected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SmtpStopTest,
    ::testing::Values(
        SlowRelayCase{"silent greeting", SlowRelay::kSilentGreeting,
                      "time-out: the server's reply did not come"},
        SlowRelayCase{"dripping greeting", SlowRelay::kDrippingGreeting,
                      "time-out: the server's reply did not come"},
        SlowRelayCase{"no handshake", SlowRelay::kNoHandshake, ""}),
    testing_support::CaseName());

// Stopped while the greeting is awaited: the QUIT still goes out (no wait is needed for
// it), but its reply is not waited for.
TEST(SmtpStopTest, AStoppedConnectionStillSaysQuitWithoutWaiting) {
  // The silent greeting leaves the client waiting, and the second silent entry leaves its QUIT
  // unanswered.
  ScriptedSmtpPeer peer({ScriptedSmtpPeer::kSilent, ScriptedSmtpPeer::kSilent});
  SmtpConnection connection;
  testing_support::StopSoon stop;
  connection.stop = stop.token();
  EXPECT_FALSE(smtp_connect(connection, "127.0.0.1", peer.port(), "", "", 10000));
  EXPECT_LT(stop.elapsed(), testing_support::kStoppedWithin);
  // QUIT still reaches the peer, although the client never waits for its reply.
  EXPECT_EQ(peer.wait_for_lines(2), (Lines{kConnected, "QUIT"}));
  EXPECT_FALSE(connection.socket.is_open());
}

struct ExitCloseCase {
  const char* name;
  std::string quit_reply;
  bool expected;
};

class SmtpCloseAtExitTest : public ::testing::TestWithParam<ExitCloseCase> {};

// The exit says QUIT and reads a prompt answer, but never waits on a silent relay for
// anything like its reply time-out.
TEST_P(SmtpCloseAtExitTest, SaysQuitWithoutWaitingOnTheRelay) {
  const ExitCloseCase& c = GetParam();
  // The third entry answers QUIT.
  ScriptedSmtpPeer peer({"220 a\r\n", "250 hello\r\n", c.quit_reply});
  SmtpConnection connection;
  ASSERT_TRUE(smtp_connect(connection, "127.0.0.1", peer.port(), "", "", 10000));
  const auto started = std::chrono::steady_clock::now();
  // The result is true only when QUIT gets a prompt reply. The silent relay gives false within two
  // seconds, despite the 10-second time-out the connection was opened with.
  EXPECT_EQ(smtp_close_at_exit(connection), c.expected);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
  EXPECT_FALSE(connection.connected);
  EXPECT_FALSE(connection.socket.is_open());
  EXPECT_EQ(peer.wait_for_lines(3), (Lines{kConnected, helo(), "QUIT"}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SmtpCloseAtExitTest,
    ::testing::Values(ExitCloseCase{"prompt relay", "221 bye\r\n", true},
                      ExitCloseCase{"silent relay", ScriptedSmtpPeer::kSilent, false}),
    testing_support::CaseName());

TEST(SmtpConnectTest, EndsTheOpenConnectionWithQuitBeforeConnectingAgain) {
  // Two full exchanges: the first connection's QUIT gets "221 bye", and the second greeting is
  // "220 b".
  ScriptedSmtpPeer peer({"220 a\r\n", "250 hello\r\n", "221 bye\r\n", "220 b\r\n",
                         "250 hello\r\n", "221 bye\r\n"});
  {
    SmtpConnection connection;
    ASSERT_TRUE(smtp_connect(connection, "127.0.0.1", peer.port()));
    ASSERT_TRUE(smtp_connect(connection, "127.0.0.1", peer.port()));
    // The second connect sent QUIT on the first connection before it connected again, so that QUIT
    // is recorded before the second kConnected.
    EXPECT_EQ(peer.lines(), (Lines{kConnected, helo(), "QUIT", kConnected, helo()}));
  }  // the process-wide connection ends with QUIT too
  // Destroying the connection at the end of the block sent the second QUIT.
  EXPECT_EQ(peer.wait_for_lines(6),
            (Lines{kConnected, helo(), "QUIT", kConnected, helo(), "QUIT"}));
}

TEST(SmtpCloseTest, ReportsTheQuitReply) {
  // The second connection's QUIT is answered with 500.
  ScriptedSmtpPeer peer({"220 a\r\n", "250 hello\r\n", "221 bye\r\n", "220 b\r\n",
                         "250 hello\r\n", "500 no\r\n"});
  SmtpConnection connection;
  // With nothing open, smtp_close returns false.
  EXPECT_FALSE(smtp_close(connection));  // nothing open: nothing sent
  ASSERT_TRUE(smtp_connect(connection, "127.0.0.1", peer.port()));
  EXPECT_TRUE(smtp_close(connection));
  EXPECT_FALSE(connection.connected);
  EXPECT_FALSE(connection.socket.is_open());
  ASSERT_TRUE(smtp_connect(connection, "127.0.0.1", peer.port()));
  // A QUIT refused with 500 gives false, but the socket is closed all the same.
  EXPECT_FALSE(smtp_close(connection));
  EXPECT_FALSE(connection.socket.is_open());
}

// Connected with HELO and no login; the script goes on with `after_greeting`.
class SmtpSendTest : public ::testing::Test {
 protected:
  void start(std::vector<std::string> after_greeting, int timeout_ms = kShortTimeoutMs) {
    std::vector<std::string> script = {"220 ready\r\n", "250 hello\r\n"};
    script.insert(script.end(), after_greeting.begin(), after_greeting.end());
    peer_.emplace(std::move(script));
    // No user or password, so the client greets with HELO only and consumes exactly the first two
    // script entries.
    ASSERT_TRUE(smtp_connect(connection_, "127.0.0.1", peer_->port(), "", "", timeout_ms));
  }
  // The lines after the greeting.
  Lines sent(std::size_t count) {
    // The two skipped lines are kConnected and the HELO. min keeps the iterator in range if fewer
    // than two lines arrived.
    Lines all = peer_->wait_for_lines(count + 2);
    return Lines(all.begin() + std::min<std::size_t>(2, all.size()), all.end());
  }

  std::optional<ScriptedSmtpPeer> peer_;
  SmtpConnection connection_;
};

TEST_F(SmtpSendTest, SendsEnvelopeHeaderAndBase64Body) {
  // Replies in order: MAIL, four RCPTs, DATA with 354, then the 250 that follows the message data.
  start({"250 ok\r\n", "250 ok\r\n", "250 ok\r\n", "250 ok\r\n", "250 ok\r\n", "354 go\r\n",
         "250 queued\r\n"});
  const Text body = gbk(u"<p>网站无法访问</p>\r\n") + Text(200, 'x');
  const Text subject = gbk(u"站点无法访问 - Brimlow提醒您");
  // The arguments are subject, body, To, Cc, Bcc and sender, and an empty result means success.
  // The semicolon-separated To list becomes two RCPTs and a comma-joined header. Bcc gets an RCPT
  // but no header line. With no reply-to given, the Reply-To header carries the sender.
  EXPECT_EQ(smtp_send_mail(connection_, subject, body, "a@x.test;Ann <b@x.test>", "me@x.test",
                           "hidden@x.test", "me@x.test"),
            "");
  const Lines lines = sent(7);
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(Lines(lines.begin(), lines.begin() + 6),
            (Lines{"MAIL FROM:<me@x.test>", "RCPT TO:<a@x.test>", "RCPT TO:<b@x.test>",
                   "RCPT TO:<me@x.test>", "RCPT TO:<hidden@x.test>", "DATA"}));
  // In data mode the peer records the whole message as one entry, through the final "\r\n.\r\n".
  const std::string& data = lines[6];
  const std::string head =
      "From: me@x.test\r\nTo: a@x.test,Ann <b@x.test>\r\nCc: me@x.test\r\n"
      "Subject: " + encode_header_text(subject) + "\r\nDate: ";
  ASSERT_EQ(data.rfind(head, 0), 0u) << data;
  const std::size_t date_end = data.find("\r\n", head.size());
  const std::string date = data.substr(head.size(), date_end - head.size());
  // The date is the current time, so only its length is checked.
  EXPECT_EQ(date.size(), 31u) << date;  // "Fri, 11 Dec 2026 15:42:07 +0800"
  const std::string rest =
      "\r\nReply-To: me@x.test\r\nMIME-Version: 1.0\r\n"
      "Content-type: text/plain; charset=\"gb2312\"\r\nContent-Transfer-Encoding: base64\r\n"
      "\r\n" + base64_lines(body) + "\r\n.\r\n";
  EXPECT_EQ(data.substr(date_end), rest);
  EXPECT_EQ(data.find("Bcc"), std::string::npos);
}

TEST_F(SmtpSendTest, RefusedRecipientSendsRsetAndKeepsTheRefusal) {
  // Replies: MAIL accepted, the first RCPT refused with 550, and RSET answered.
  start({"250 ok\r\n", "550 5.1.1 No such user\r\n", "250 reset\r\n"});
  EXPECT_EQ(smtp_send_mail(connection_, "s", "b", gbk(u"邮箱") + ",b@x.test", "", "",
                           "me@x.test"),
            "5.1.1 No such user");
  EXPECT_EQ(sent(3), (Lines{"MAIL FROM:<me@x.test>", "RCPT TO:<" + gbk(u"邮箱") + ">", "RSET"}));
  EXPECT_EQ(connection_.last_reply_code, 550);
  EXPECT_EQ(connection_.last_error, "5.1.1 No such user");
  // After RSET the connection stays usable for the next message.
  EXPECT_TRUE(connection_.connected);
}

TEST_F(SmtpSendTest, ReplyThatNeverCompletesTimesOutAndResets) {
  // "250-partial" never completes, so the wait for MAIL's reply runs out after kShortTimeoutMs and
  // RSET follows.
  start({"250-partial\r\n", "250 reset\r\n"});
  const Text result = smtp_send_mail(connection_, "s", "b", "a@x.test", "", "", "me@x.test");
  EXPECT_NE(result, "");
  // -1 remains from the timed-out wait, even though RSET was sent afterwards.
  EXPECT_EQ(connection_.last_reply_code, -1);
  EXPECT_EQ(sent(2), (Lines{"MAIL FROM:<me@x.test>", "RSET"}));
  EXPECT_TRUE(connection_.connected);
}

TEST_F(SmtpSendTest, RefusedMessageDataSendsRset) {
  // The message data is refused with 554 after the 354, and RSET follows.
  start({"250 ok\r\n", "250 ok\r\n", "354 go\r\n", "554 rejected as spam\r\n", "250 reset\r\n"});
  EXPECT_EQ(smtp_send_mail(connection_, "s", "plain", "a@x.test", "", "", "me@x.test"),
            "rejected as spam");
  const Lines lines = sent(5);
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[4], "RSET");
  // lines[3] is the recorded message data, after MAIL, RCPT and DATA. Its ASCII body is declared
  // us-ascii.
  EXPECT_NE(lines[3].find("charset=\"us-ascii\""), std::string::npos);
}

struct RefusedCase {
  const char* name;
  Text to;
  Text cc;
  Text from;
  Text reply_to;
};

class SmtpSendNothingTest : public SmtpSendTest,
                            public ::testing::WithParamInterface<RefusedCase> {};

// Malformed addresses and an empty recipient list send nothing at all, and the connection
// is left as it was: the next message goes through.
TEST_P(SmtpSendNothingTest, SendsNothingAndKeepsTheConnection) {
  const RefusedCase& c = GetParam();
  // The script holds replies for exactly one message. If the refused call had sent anything, these
  // replies would be used up out of step and the good message would fail.
  start({"250 ok\r\n", "250 ok\r\n", "354 go\r\n", "250 queued\r\n"});
  // The refused call must return a non-empty failure text and leave the connection state
  // unchanged.
  EXPECT_NE(smtp_send_mail(connection_, "s", "b", c.to, c.cc, "", c.from, c.reply_to), "");
  EXPECT_TRUE(connection_.connected);
  EXPECT_EQ(smtp_send_mail(connection_, "s", "b", "ok@x.test", "", "", "me@x.test"), "");
  const Lines lines = sent(4);
  ASSERT_FALSE(lines.empty());
  // The first line recorded after the greeting is the good message's MAIL FROM, so the refused
  // call sent nothing.
  EXPECT_EQ(lines[0], "MAIL FROM:<me@x.test>");
}

// Each row breaks one address: an unbalanced angle bracket in To, Cc, the sender or Reply-To, a CR
// LF or LF inside an address or display name, or a recipient list made only of separators and
// blanks.
INSTANTIATE_TEST_SUITE_P(
    Cases, SmtpSendNothingTest,
    ::testing::Values(RefusedCase{"open bracket without close", "Ann <a@x.test", "", "me@x.test", ""},
                      RefusedCase{"second recipient malformed", "a@x.test,<b", "", "me@x.test", ""},
                      RefusedCase{"malformed cc", "a@x.test", "x>y<", "me@x.test", ""},
                      RefusedCase{"malformed sender", "a@x.test", "", "<me@x.test", ""},
                      RefusedCase{"malformed reply to", "a@x.test", "", "me@x.test", "<r"},
                      RefusedCase{"command smuggled in address",
                                  "a@x.test>\r\nRCPT TO:<evil@x.test", "", "me@x.test", ""},
                      RefusedCase{"header smuggled in name", "Ann\nBcc: evil@x.test <a@x.test>",
                                  "", "me@x.test", ""},
                      RefusedCase{"no recipient", " ; , ", "", "me@x.test", ""}),
    testing_support::CaseName());

TEST(SmtpSendMailTest, NeedsAnOpenConnection) {
  SmtpConnection connection;
  // Without a connection the call fails and does not open one.
  EXPECT_NE(smtp_send_mail(connection, "s", "b", "a@x.test", "", "", "me@x.test"), "");
  EXPECT_FALSE(connection.connected);
}

// A server that drops the connection is noticed at once, not after the reply time-out,
// and the next connect still sends its QUIT into the old connection first.
TEST_F(SmtpSendTest, DroppedConnectionFailsWithoutWaitingOutTheTimeOut) {
  // kHangUp answers MAIL FROM by closing the connection. The next two entries serve the reconnect.
  start({ScriptedSmtpPeer::kHangUp, "220 again\r\n", "250 hello\r\n"}, 10000);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_NE(smtp_send_mail(connection_, "s", "b", "a@x.test", "", "", "me@x.test"), "");
  EXPECT_TRUE(connection_.connected);  // sending never changes the state
  EXPECT_TRUE(smtp_connect(connection_, "127.0.0.1", peer_->port(), "", "", 10000));
  // The five-second bound is far below the 10-second time-out, so the dropped connection must be
  // noticed at once.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  // The QUIT sent into the closed connection reaches no one, so the next lines recorded are the
  // new connection's.
  EXPECT_EQ(sent(3), (Lines{"MAIL FROM:<me@x.test>", kConnected, helo()}));
}

}  // namespace
}  // namespace brimlow
