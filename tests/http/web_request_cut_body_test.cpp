// Bodies that end early, whoever ends them (the peer, the memory cap, the whole-request
// deadline), are judged by one rule: the status line, once read, decides the status. A
// check that never got its response header keeps its failure code.
#include <gtest/gtest.h>

#include <functional>
#include <optional>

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
using testing_support::kUnwritten;
using testing_support::LocalHttpServer;
using testing_support::Outcome;
using testing_support::ServerConnection;

constexpr std::size_t kCap = 64u << 20;

enum class Cut { kByPeer, kByCap, kByDeadline };

// The endless body has no length: it runs until the connection closes.
Text cut_body_header(Cut cut) {
  return cut == Cut::kByCap ? "HTTP/1.0 200 OK\r\nSet-Cookie: s=1\r\n\r\n"
                            : "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\nSet-Cookie: s=1\r\n\r\n";
}

// A header, then a body that the peer, the cap or the deadline cuts.
LocalHttpServer::Responder cut_body_peer(Cut cut) {
  return [cut](ServerConnection& connection) {
    if (!connection.read_request() || !connection.send(cut_body_header(cut))) return;
    switch (cut) {
      case Cut::kByPeer:
        connection.send("0123456789");
        return;  // closes the connection
      case Cut::kByCap: {
        const std::string block(1 << 20, 'z');
        while (connection.send(block)) {
        }
        return;
      }
      case Cut::kByDeadline:
        // Each byte comes well within the phase time-out: only the deadline ends it.
        while (connection.pause_ms(600) && connection.send("x")) {
        }
        return;
    }
  };
}

struct CutBodyCase {
  const char* name;
  Cut cut;
  bool discard_body;
  std::size_t least_kept, most_kept;  // body bytes handed back when kept
};

class WebRequestCutBodyTest : public ::testing::TestWithParam<CutBodyCase> {};

TEST_P(WebRequestCutBodyTest, TheStatusLineDecides) {
  const CutBodyCase& c = GetParam();
  LocalHttpServer server(cut_body_peer(c.cut));
  WebRequestArgs args;
  args.url = server.url();
  args.timeout_seconds = c.cut == Cut::kByDeadline ? 1 : 10;
  args.discard_body = c.discard_body;
  const Outcome outcome = call_web_request(args);

  EXPECT_EQ(outcome.status, "200 OK");
  EXPECT_EQ(outcome.headers, cut_body_header(c.cut));
  EXPECT_EQ(outcome.cookies_out, "s=1");
  // Sizes and flags only: a failure must not print 64 MiB.
  if (c.discard_body) {
    EXPECT_EQ(outcome.body.size(), 0u);
    EXPECT_TRUE(outcome.body_bytes == (Bytes{'<', '>'})) << outcome.body_bytes.size() << " bytes";
  } else {
    EXPECT_GE(outcome.body_bytes.size(), c.least_kept);
    EXPECT_LE(outcome.body_bytes.size(), c.most_kept);
    EXPECT_TRUE(outcome.body == bytes_as_text(outcome.body_bytes));
  }
  if (c.cut == Cut::kByCap) {
    // A discarded body never piles up: kept, the cap alone is 64 MiB.
    if (c.discard_body) {
      EXPECT_LT(outcome.rss_growth_kb, 16 << 10);
    } else {
      EXPECT_GE(outcome.rss_growth_kb, 64 << 10);
    }
  }
  if (c.cut == Cut::kByDeadline) {
    EXPECT_GT(outcome.seconds, 3.5);  // four time-outs of 1 s
    EXPECT_LT(outcome.seconds, 8.0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WebRequestCutBodyTest,
    ::testing::Values(CutBodyCase{"peer closes", Cut::kByPeer, false, 10, 10},
                      CutBodyCase{"peer closes, discarded", Cut::kByPeer, true, 0, 0},
                      CutBodyCase{"memory cap", Cut::kByCap, false, kCap, kCap},
                      CutBodyCase{"memory cap, discarded", Cut::kByCap, true, 0, 0},
                      CutBodyCase{"deadline", Cut::kByDeadline, false, 1, 19},
                      CutBodyCase{"deadline, discarded", Cut::kByDeadline, true, 0, 0}),
    testing_support::CaseName());

struct NoStatusLineCase {
  const char* name;
  LocalHttpServer::Responder peer;  // empty: nothing listens
  bool discard_body;
  RequestFailure failure;
};

class WebRequestNoStatusLineTest : public ::testing::TestWithParam<NoStatusLineCase> {};

TEST_P(WebRequestNoStatusLineTest, KeepsItsFailureCode) {
  const NoStatusLineCase& c = GetParam();
  std::optional<LocalHttpServer> server;
  if (c.peer) server.emplace(c.peer);
  WebRequestArgs args;
  args.url = server ? server->url() : "http://127.0.0.1:" + std::to_string(closed_port()) + "/";
  args.timeout_seconds = 1;
  args.discard_body = c.discard_body;
  const Outcome outcome = call_web_request(args, kUnwritten);
  EXPECT_EQ(outcome.status, failure_text(c.failure));
  EXPECT_EQ(outcome.body, "");
  EXPECT_EQ(outcome.headers, kUnwritten);
  EXPECT_EQ(outcome.cookies_out, kUnwritten);
  EXPECT_EQ(outcome.body_bytes, (Bytes{'<', '>'}));
  EXPECT_LT(outcome.seconds, 8.0);
}

void drip_status_line(ServerConnection& connection) {
  if (!connection.read_request()) return;
  for (char c : std::string("HTTP/1.1 200 OK\r\n\r\n")) {
    if (!connection.pause_ms(600) || !connection.send(std::string(1, c))) return;
  }
}

void close_inside_status_line(ServerConnection& connection) {
  if (connection.read_request()) connection.send("HTTP/1.1 20");
}

void never_answer(ServerConnection& connection) { connection.hold(); }

INSTANTIATE_TEST_SUITE_P(
    Cases, WebRequestNoStatusLineTest,
    ::testing::Values(
        NoStatusLineCase{"nothing listens", {}, false, RequestFailure::kSend},
        NoStatusLineCase{"nothing listens, discarded", {}, true, RequestFailure::kSend},
        NoStatusLineCase{"peer never answers", never_answer, true, RequestFailure::kNoResponse},
        NoStatusLineCase{"peer closes inside the status line", close_inside_status_line, false,
                         RequestFailure::kNoResponse},
        NoStatusLineCase{"status line dripped past the deadline", drip_status_line, false,
                         RequestFailure::kNoResponse},
        NoStatusLineCase{"status line dripped past the deadline, discarded", drip_status_line,
                         true, RequestFailure::kNoResponse}),
    testing_support::CaseName());

}  // namespace
}  // namespace brimlow
