// Failures and bounds: the numbered failure texts, which outputs a failed call leaves alone,
// and the time and memory limits that keep a bad peer from holding the monitor.
#include <gtest/gtest.h>

#include <chrono>
#include <stop_token>
#include <thread>

#include "base/text_ops.h"
#include "http/failure_texts.h"
#include "http/web_request.h"
#include "tests/http/local_http_server.h"
#include "tests/http/web_request_test_support.h"
#include "tests/support/case_name.h"

namespace brimlow {
namespace {

using testing_support::bytes_as_text;
using testing_support::call_web_request;
using testing_support::closed_port;
using testing_support::http_response;
using testing_support::kUnwritten;
using testing_support::LocalHttpServer;
using testing_support::Outcome;
using testing_support::ServerConnection;

// Only the status was written, and the result is empty.
// A call expected to fail: cookies_out starts as the marker, so a write to it shows.
Outcome call_failing_request(const WebRequestArgs& args) {
  return call_web_request(args, kUnwritten);
}

void expect_failure_only(const Outcome& outcome, RequestFailure failure) {
  EXPECT_EQ(outcome.status, failure_text(failure));
  EXPECT_EQ(outcome.body, "");
  EXPECT_EQ(outcome.headers, kUnwritten);
  EXPECT_EQ(outcome.location, kUnwritten);
  EXPECT_EQ(outcome.body_bytes, (Bytes{'<', '>'}));
  EXPECT_EQ(outcome.cookies_out, kUnwritten);
}

TEST(FailureTexts, AreTheGbkTextsByteForByte) {
  // "701 解析URL地址失败!" and "713 读取数据失败!" in GBK.
  EXPECT_EQ(failure_text(RequestFailure::kBadUrl),
            "701 \xBD\xE2\xCE\xF6URL\xB5\xD8\xD6\xB7\xCA\xA7\xB0\xDC!");
  EXPECT_EQ(failure_text(RequestFailure::kRead), "713 \xB6\xC1\xC8\xA1\xCA\xFD\xBE\xDD\xCA\xA7\xB0\xDC!");
}

struct BadUrlCase {
  const char* name;
  Text url;
};

class WebRequestBadUrlTest : public ::testing::TestWithParam<BadUrlCase> {};

TEST_P(WebRequestBadUrlTest, IsRejectedBeforeAnyConnection) {
  WebRequestArgs args;
  args.url = GetParam().url;
  expect_failure_only(call_failing_request(args), RequestFailure::kBadUrl);
}

INSTANTIATE_TEST_SUITE_P(Cases, WebRequestBadUrlTest,
                         ::testing::Values(BadUrlCase{"empty", ""},
                                           BadUrlCase{"other scheme", "ftp://127.0.0.1/"},
                                           BadUrlCase{"no scheme", "127.0.0.1/"},
                                           BadUrlCase{"no host", "http:///x"},
                                           BadUrlCase{"nothing after scheme", "https://"},
                                           BadUrlCase{"blank in host", "http://a b/"},
                                           BadUrlCase{"port zero", "http://h:0/"},
                                           BadUrlCase{"port too large", "http://h:65536/"},
                                           BadUrlCase{"empty port", "http://h:/"},
                                           BadUrlCase{"line feed", "http://h/a\nb"},
                                           BadUrlCase{"unclosed bracket", "http://[::1/"}),
                         testing_support::CaseName());

TEST(WebRequestFailure, MalformedHeaderLinesAreRefused) {
  for (const Text extra : {"NoColonHere", "X-A: 1\nInjected: 1", "X-A: 1\rB", ": v"}) {
    WebRequestArgs args;
    args.url = "http://127.0.0.1:1/";
    args.extra_headers = extra;
    expect_failure_only(call_failing_request(args), RequestFailure::kHeaders);
  }
}

TEST(WebRequestFailure, ClosedPortIsASendFailure) {
  WebRequestArgs args;
  args.url = "http://127.0.0.1:" + std::to_string(closed_port()) + "/";
  args.timeout_seconds = 1;
  expect_failure_only(call_failing_request(args), RequestFailure::kSend);
}

enum class DeadEnd { kClosedPort, kUnresolvableName, kTlsToAPlainPeer };

struct HopFailureCase {
  const char* name;
  DeadEnd dead_end;
  bool after_a_redirect;
  RequestFailure failure;
};

class WebRequestHopFailureTest : public ::testing::TestWithParam<HopFailureCase> {};

// Redirects are followed inside the receive step: once a first response has arrived, a hop
// that cannot even be sent to is no response, while a first hop keeps the send failure.
TEST_P(WebRequestHopFailureTest, FailureCodeDependsOnTheHop) {
  const HopFailureCase& c = GetParam();
  // Answers the TLS greeting with plain HTTP, which no handshake survives.
  LocalHttpServer plain([](ServerConnection& connection) {
    connection.send(http_response("HTTP/1.1 400 Bad Request", ""));
  });
  std::string dead_end;
  switch (c.dead_end) {
    case DeadEnd::kClosedPort:
      dead_end = "http://127.0.0.1:" + std::to_string(closed_port()) + "/";
      break;
    case DeadEnd::kUnresolvableName:
      dead_end = "http://brimlow-test.invalid/";  // the .invalid domain never resolves
      break;
    case DeadEnd::kTlsToAPlainPeer:
      dead_end = "https://127.0.0.1:" + std::to_string(plain.port()) + "/";
      break;
  }
  LocalHttpServer origin([&](ServerConnection& connection) {
    if (connection.read_request()) {
      connection.send(http_response("HTTP/1.1 302 Found", "", "Location: " + dead_end + "\r\n"));
    }
  });
  WebRequestArgs args;
  args.url = c.after_a_redirect ? origin.url() : dead_end;
  args.timeout_seconds = 1;
  const Outcome outcome = call_failing_request(args);
  expect_failure_only(outcome, c.failure);
  EXPECT_EQ(origin.requests().size(), c.after_a_redirect ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WebRequestHopFailureTest,
    ::testing::Values(
        HopFailureCase{"first hop to a closed port", DeadEnd::kClosedPort, false,
                       RequestFailure::kSend},
        HopFailureCase{"redirect to a closed port", DeadEnd::kClosedPort, true,
                       RequestFailure::kNoResponse},
        HopFailureCase{"first hop to an unresolvable name", DeadEnd::kUnresolvableName, false,
                       RequestFailure::kSend},
        HopFailureCase{"redirect to an unresolvable name", DeadEnd::kUnresolvableName, true,
                       RequestFailure::kNoResponse},
        HopFailureCase{"first hop fails its TLS handshake", DeadEnd::kTlsToAPlainPeer, false,
                       RequestFailure::kSend},
        HopFailureCase{"redirect fails its TLS handshake", DeadEnd::kTlsToAPlainPeer, true,
                       RequestFailure::kNoResponse}),
    testing_support::CaseName());

// The peer takes the connection but never reads: once the socket buffers are full the
// upload stands still, and the send phase times out.
TEST(WebRequestFailure, StalledUploadIsASendFailure) {
  LocalHttpServer server([](ServerConnection& connection) { connection.pause_ms(60000); });
  WebRequestArgs args;
  args.url = server.url();
  args.method_index = 1;
  args.request_body = Text(64u << 20, 'b');
  args.timeout_seconds = 1;
  const Outcome outcome = call_failing_request(args);
  expect_failure_only(outcome, RequestFailure::kSend);
  EXPECT_LT(outcome.seconds, 4.5);
}

TEST(WebRequestFailure, PeerThatNeverAnswersEndsAfterThePhaseTimeout) {
  LocalHttpServer server([](ServerConnection& connection) { connection.hold(); });
  WebRequestArgs args;
  args.url = server.url();
  args.timeout_seconds = 1;
  const Outcome outcome = call_failing_request(args);
  expect_failure_only(outcome, RequestFailure::kNoResponse);
  EXPECT_GT(outcome.seconds, 0.9);
  EXPECT_LT(outcome.seconds, 3.5);
}

// A stop request ends the call long before its time-out, its outputs those of a time-out
// in the phase it reached.
struct StopCase {
  const char* name;
  LocalHttpServer::Responder peer;
  int method_index;
  std::size_t body_size;
  Text status;      // the time-out's status in that phase
  bool headers_in;  // the response header was read before the stop
};

class WebRequestStopTest : public ::testing::TestWithParam<StopCase> {};

TEST_P(WebRequestStopTest, EndsTheCallAsATimeOutWould) {
  const StopCase& c = GetParam();
  LocalHttpServer server(c.peer);
  WebRequestArgs args;
  args.url = server.url();
  args.method_index = c.method_index;
  args.request_body = Text(c.body_size, 'b');
  args.timeout_seconds = 30;
  // The stop comes once the peer has the connection and the call is well into its wait.
  using Clock = std::chrono::steady_clock;
  std::stop_source stop;
  args.stop = stop.get_token();
  Clock::time_point stopped_at;
  std::thread stopper([&] {
    const Clock::time_point give_up = Clock::now() + std::chrono::seconds(10);
    while (server.connections() == 0 && Clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    stopped_at = Clock::now();
    stop.request_stop();
  });
  const Outcome outcome = call_web_request(args, kUnwritten);
  const Clock::time_point ended_at = Clock::now();
  stopper.join();

  EXPECT_EQ(outcome.status, c.status);
  EXPECT_EQ(outcome.headers != kUnwritten, c.headers_in);
  EXPECT_GE(ended_at, stopped_at) << "the call ended before the stop request";
  EXPECT_LT(ended_at - stopped_at, std::chrono::seconds(1)) << "the stop did not end the wait";
}

void answer_nothing(ServerConnection& connection) { connection.hold(); }
void read_nothing(ServerConnection& connection) { connection.pause_ms(60000); }
void drip_a_body(ServerConnection& connection) {
  if (!connection.read_request()) return;
  connection.send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n");
  while (connection.pause_ms(100) && connection.send("x")) {
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WebRequestStopTest,
    ::testing::Values(
        StopCase{"silent peer", answer_nothing, 0, 0, failure_text(RequestFailure::kNoResponse),
                 false},
        StopCase{"stalled upload", read_nothing, 1, 64u << 20,
                 failure_text(RequestFailure::kSend), false},
        // The status line decides once it is in, as for a body cut by the deadline.
        StopCase{"body being read", drip_a_body, 0, 0, "200 OK", true}),
    testing_support::CaseName());

TEST(WebRequestFailure, ConnectionClosedBeforeTheHeaderEndsIsNoResponse) {
  LocalHttpServer server([](ServerConnection& connection) {
    if (connection.read_request()) connection.send("HTTP/1.1 200 OK\r\nX-Half: y");
  });
  WebRequestArgs args;
  args.url = server.url();
  expect_failure_only(call_failing_request(args), RequestFailure::kNoResponse);
}

TEST(WebRequestFailure, HugeHeaderIsNoResponse) {
  LocalHttpServer server([](ServerConnection& connection) {
    if (!connection.read_request()) return;
    connection.send("HTTP/1.1 200 OK\r\nX-Big: " + std::string(1 << 20, 'a') + "\r\n\r\n");
  });
  WebRequestArgs args;
  args.url = server.url();
  args.timeout_seconds = 5;
  expect_failure_only(call_failing_request(args), RequestFailure::kNoResponse);
}

// A body read that fails is reported only until the status line replaces it; the bytes
// read so far are delivered.
TEST(WebRequestFailure, PeerClosingMidBodyGivesTheStatusAndThePartialBody) {
  LocalHttpServer server([](ServerConnection& connection) {
    if (connection.read_request()) {
      connection.send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789");
    }
  });
  WebRequestArgs args;
  args.url = server.url();
  const Outcome outcome = call_web_request(args);
  EXPECT_EQ(outcome.status, "200 OK");
  EXPECT_EQ(outcome.body, "0123456789");
  EXPECT_EQ(bytes_as_text(outcome.body_bytes), "0123456789");
  EXPECT_EQ(outcome.headers, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n");
}

TEST(WebRequestFailure, BodyThatFallsSilentEndsAfterThePhaseTimeout) {
  LocalHttpServer server([](ServerConnection& connection) {
    if (!connection.read_request()) return;
    connection.send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nabc");
    connection.hold();
  });
  WebRequestArgs args;
  args.url = server.url();
  args.timeout_seconds = 1;
  const Outcome outcome = call_web_request(args);
  EXPECT_EQ(outcome.status, "200 OK");
  EXPECT_EQ(bytes_as_text(outcome.body_bytes), "abc");
  EXPECT_LT(outcome.seconds, 3.5);
}

// The receive bound is the longest silence, not the time a header line takes: pieces of
// the status line that come well within the time-out keep the request alive.
TEST(WebRequestFailure, HeaderArrivingInPiecesIsNotSilence) {
  LocalHttpServer server([](ServerConnection& connection) {
    if (!connection.read_request()) return;
    for (const char* piece : {"HTT", "P/1.1 2", "00 O", "K\r\nX-Slow: a", "bc"}) {
      if (!connection.send(piece) || !connection.pause_ms(400)) return;
    }
    connection.send("\r\nContent-Length: 2\r\n\r\nok");
  });
  WebRequestArgs args;
  args.url = server.url();
  args.timeout_seconds = 1;
  const Outcome outcome = call_web_request(args);
  EXPECT_EQ(outcome.status, "200 OK");
  EXPECT_EQ(outcome.body, "ok");
  EXPECT_EQ(outcome.headers, "HTTP/1.1 200 OK\r\nX-Slow: abc\r\nContent-Length: 2\r\n\r\n");
}

// Each piece comes within the phase time-out, so only the whole-request deadline (four
// time-outs) can end this.
TEST(WebRequestBounds, HeaderDrippedForeverEndsAtTheDeadline) {
  LocalHttpServer server([](ServerConnection& connection) {
    if (!connection.read_request() || !connection.send("HTTP/1.1 200 OK\r\n")) return;
    for (int i = 0; connection.pause_ms(600); ++i) {
      if (!connection.send("X-Drip-" + std::to_string(i) + ": 1\r\n")) return;
    }
  });
  WebRequestArgs args;
  args.url = server.url();
  args.timeout_seconds = 1;
  const Outcome outcome = call_failing_request(args);
  expect_failure_only(outcome, RequestFailure::kNoResponse);
  EXPECT_GT(outcome.seconds, 3.5);
  EXPECT_LT(outcome.seconds, 8.0);
}

}  // namespace
}  // namespace brimlow
