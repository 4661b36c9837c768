// Checks side by side over one multi handle: each gives exactly what web_request gives for
// the same peer, on the wire and in its verdict, while the waiting is shared; at most six
// connections go to one host, and a check waiting for one has no clock running.
#include "http/parallel_checks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "http/failure_texts.h"
#include "http/web_request.h"
#include "tests/http/local_http_server.h"
#include "tests/http/test_authority.h"
#include "tests/http/tls_site.h"

namespace brimlow {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing_support::closed_port;
using testing_support::http_response;
using testing_support::IssuedCertificate;
using testing_support::LocalHttpServer;
using testing_support::ServerConnection;
using testing_support::TestAuthority;
using testing_support::TlsSite;
using testing_support::utc_now;
using Serving = LocalHttpServer::Serving;

constexpr std::int64_t kDay = 86400;

// Every check started, run until each came back (or a generous bound passed): the results
// by tag, and the tags in the order they came.
struct SideBySide {
  std::map<std::uint64_t, FinishedCheck> by_tag;
  std::vector<std::uint64_t> order;
  double seconds = 0;
};

SideBySide run_side_by_side(const std::vector<WebRequestArgs>& checks) {
  SideBySide out;
  ParallelChecks parallel;
  const Clock::time_point start = Clock::now();
  for (std::size_t i = 0; i < checks.size(); ++i) parallel.start(i, checks[i]);
  while (parallel.in_flight() > 0 && Clock::now() - start < 60s) {
    for (FinishedCheck& finished : parallel.wait(1000ms)) {
      out.order.push_back(finished.tag);
      out.by_tag[finished.tag] = std::move(finished);
    }
  }
  out.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return out;
}

FinishedCheck one_at_a_time(WebRequestArgs args) {
  FinishedCheck out;
  args.discard_body = true;  // as the monitor asks; a side-by-side check keeps none either
  args.status_out = &out.status;
  args.details_out = &out.details;
  web_request(args);
  return out;
}

WebRequestArgs check_of(const std::string& url, int timeout_seconds = 5) {
  WebRequestArgs args;
  args.url = url;
  args.timeout_seconds = timeout_seconds;
  return args;
}

void answer(ServerConnection& connection, const std::string& response) {
  if (connection.read_request()) connection.send(response);
}

// One case of the table: its peer, made afresh for each run, and the check of it.
struct Peer {
  std::unique_ptr<LocalHttpServer> plain;
  std::unique_ptr<TlsSite> secure;
  std::unique_ptr<TlsSite> secure_target;
  WebRequestArgs args;
};

struct VerdictCase {
  const char* name;
  std::function<void(Peer&)> make;
};

const TestAuthority& authority() { return TestAuthority::for_this_process(); }

IssuedCertificate loopback_certificate(const std::string& names) {
  const std::int64_t now = utc_now();
  return authority().issue(names, now - kDay, now + 30 * kDay);
}

std::vector<VerdictCase> verdict_cases() {
  return {
      {"200 with a body, cookies and headers",
       [](Peer& peer) {
         peer.plain = std::make_unique<LocalHttpServer>([](ServerConnection& c) {
           answer(c, http_response("HTTP/1.1 200 OK", "hello", "Set-Cookie: s=1\r\n"));
         });
         peer.args = check_of(peer.plain->url("/page?q=1"));
         peer.args.method_index = 1;
         peer.args.request_body = "a=1&b=2";
         peer.args.extra_headers = "X-One: 1\r\nX-Two: 2";
       }},
      {"404",
       [](Peer& peer) {
         peer.plain = std::make_unique<LocalHttpServer>(
             [](ServerConnection& c) { answer(c, http_response("HTTP/1.1 404 Not Found", "")); });
         peer.args = check_of(peer.plain->url());
       }},
      {"silent peer",
       [](Peer& peer) {
         peer.plain = std::make_unique<LocalHttpServer>([](ServerConnection& c) { c.hold(); });
         peer.args = check_of(peer.plain->url(), 1);
       }},
      {"refused port",
       [](Peer& peer) {
         peer.args = check_of("http://127.0.0.1:" + std::to_string(closed_port()) + "/");
       }},
      {"bad address", [](Peer& peer) { peer.args = check_of("http://a b/"); }},
      {"redirect on the same host",
       [](Peer& peer) {
         peer.plain = std::make_unique<LocalHttpServer>([](ServerConnection& c) {
           std::string request;
           if (!c.read_request(&request)) return;
           c.send(request.rfind("GET /next ", 0) == 0
                      ? http_response("HTTP/1.1 200 OK", "there")
                      : http_response("HTTP/1.1 302 Found", "", "Location: /next\r\n"));
         });
         peer.args = check_of(peer.plain->url());
       }},
      {"https with the test authority",
       [](Peer& peer) {
         peer.secure = std::make_unique<TlsSite>(loopback_certificate("IP:127.0.0.1"));
         peer.args = check_of(peer.secure->url());
         peer.args.test_ca_file = authority().ca_file();
       }},
      {"https redirect to another host",
       [](Peer& peer) {
         peer.secure_target = std::make_unique<TlsSite>(loopback_certificate("DNS:localhost"));
         peer.secure = std::make_unique<TlsSite>(loopback_certificate("IP:127.0.0.1"),
                                                 peer.secure_target->url("localhost"));
         peer.args = check_of(peer.secure->url());
         peer.args.test_ca_file = authority().ca_file();
       }},
      // 1.7 s pass before the status line is whole, with no gap near the 1 s time-out: the
      // bytes count as the peer speaking though they reach no callback yet.
      {"status line in pieces",
       [](Peer& peer) {
         peer.plain = std::make_unique<LocalHttpServer>([](ServerConnection& c) {
           if (!c.read_request()) return;
           for (char byte : std::string("HTTP/1.1 200 OK\r\n")) {
             if (!c.pause_ms(100) || !c.send(std::string(1, byte))) return;
           }
           c.send("Content-Length: 0\r\n\r\n");
         });
         peer.args = check_of(peer.plain->url(), 1);
       }},
      {"https without the test authority",
       [](Peer& peer) {
         peer.secure = std::make_unique<TlsSite>(loopback_certificate("IP:127.0.0.1"));
         peer.args = check_of(peer.secure->url());
       }},
  };
}

void expect_same_details(const CheckDetails& got, const CheckDetails& expected) {
  EXPECT_EQ(got.peer_unreached, expected.peer_unreached);
  ASSERT_EQ(got.certificates.size(), expected.certificates.size());
  for (std::size_t i = 0; i < got.certificates.size(); ++i) {
    EXPECT_EQ(got.certificates[i].host, expected.certificates[i].host);
    EXPECT_EQ(got.certificates[i].not_before_utc, expected.certificates[i].not_before_utc);
    EXPECT_EQ(got.certificates[i].not_after_utc, expected.certificates[i].not_after_utc);
    EXPECT_EQ(got.certificates[i].sha256_hex, expected.certificates[i].sha256_hex);
  }
}

TEST(ParallelChecks, GiveWhatEachCheckGivesAloneAndTheSameBytesOnTheWire) {
  ASSERT_TRUE(authority().ready());
  const std::vector<VerdictCase> cases = verdict_cases();
  std::vector<Peer> peers(cases.size());
  std::vector<WebRequestArgs> checks;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    cases[i].make(peers[i]);
    checks.push_back(peers[i].args);
  }

  std::vector<FinishedCheck> alone;
  std::vector<std::size_t> requests_alone;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    alone.push_back(one_at_a_time(checks[i]));
    requests_alone.push_back(peers[i].plain ? peers[i].plain->requests().size() : 0);
  }
  const SideBySide together = run_side_by_side(checks);

  ASSERT_EQ(together.by_tag.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    const FinishedCheck& got = together.by_tag.at(i);
    EXPECT_EQ(got.tag, i);
    EXPECT_EQ(got.status, alone[i].status);
    expect_same_details(got.details, alone[i].details);
    if (peers[i].plain) {
      // The requests of the check alone, then the same bytes again side by side.
      const std::vector<std::string> requests = peers[i].plain->requests();
      ASSERT_EQ(requests.size(), 2 * requests_alone[i]);
      for (std::size_t r = 0; r < requests_alone[i]; ++r) {
        EXPECT_EQ(requests[requests_alone[i] + r], requests[r]);
      }
    }
  }
  // The table holds what it means to: answers, failures before and after the network, TLS.
  EXPECT_EQ(alone[0].status, "200 OK");
  EXPECT_EQ(alone[2].status, failure_text(RequestFailure::kNoResponse));
  EXPECT_EQ(alone[3].status, failure_text(RequestFailure::kSend));
  EXPECT_TRUE(alone[3].details.peer_unreached);
  EXPECT_EQ(alone[4].status, failure_text(RequestFailure::kBadUrl));
  EXPECT_EQ(alone[7].details.certificates.size(), 2u);
  EXPECT_EQ(alone[8].status, "200 OK");
  // The silent peer's second of waiting was shared, not added to the others'.
  EXPECT_LT(together.seconds, 5.0);
}

// A peer that answers after `delay_ms`, each connection on its own thread, counting how
// many requests it is serving at once.
class SlowPeer {
 public:
  explicit SlowPeer(int delay_ms)
      : server_(
            [this, delay_ms](ServerConnection& connection) {
              while (connection.read_request()) {
                const int now = ++serving_;
                int most = most_;
                while (now > most && !most_.compare_exchange_weak(most, now)) {
                }
                const bool on = connection.pause_ms(delay_ms);
                --serving_;
                if (!on || !connection.send(http_response("HTTP/1.1 200 OK", "slow"))) return;
              }
            },
            Serving::kSideBySide) {}

  std::string url(const std::string& path = "/") const { return server_.url(path); }
  int most_at_once() const { return most_; }
  int connections() const { return server_.connections(); }
  std::size_t requests() const { return server_.requests().size(); }

 private:
  std::atomic<int> serving_{0};
  std::atomic<int> most_{0};
  LocalHttpServer server_;
};

TEST(ParallelChecks, SlowPeersAreWaitedForTogether) {
  SlowPeer first(300), second(300);
  std::vector<WebRequestArgs> checks;
  for (int i = 0; i < 8; ++i) checks.push_back(check_of((i % 2 ? first : second).url()));
  const SideBySide together = run_side_by_side(checks);
  ASSERT_EQ(together.by_tag.size(), 8u);
  for (const auto& [tag, finished] : together.by_tag) EXPECT_EQ(finished.status, "200 OK");
  // One after another they take 2.4 s.
  EXPECT_LT(together.seconds, 1.2);
}

// Thirty checks of one host go six at a time, five rounds of 0.9 s each: the last round
// waits 3.6 s for its connections and ends 4.5 s after the start, past the whole-check
// bound of four 1 s time-outs, which must not run while a check waits.
TEST(ParallelChecks, SixConnectionsToAHostAndNoClockWhileWaitingForOne) {
  SlowPeer peer(900);
  std::vector<WebRequestArgs> checks(30, check_of(peer.url(), 1));
  const SideBySide together = run_side_by_side(checks);
  ASSERT_EQ(together.by_tag.size(), 30u);
  for (const auto& [tag, finished] : together.by_tag) {
    EXPECT_EQ(finished.status, "200 OK") << "check " << tag;
  }
  EXPECT_EQ(peer.most_at_once(), 6);
  EXPECT_GT(together.seconds, 4.0);
}

// The peer answers on the same connection as long as asked: a check that reused one would
// send its request down an earlier check's connection. Checks one after another on one
// set, then several at once.
TEST(ParallelChecks, EachCheckOpensItsOwnConnection) {
  SlowPeer peer(0);
  ParallelChecks parallel;
  for (std::uint64_t tag = 0; tag < 3; ++tag) {
    parallel.start(tag, check_of(peer.url()));
    std::vector<FinishedCheck> finished;
    while (finished.empty()) finished = parallel.wait(5000ms);
    EXPECT_EQ(finished[0].status, "200 OK");
  }
  const SideBySide together = run_side_by_side(std::vector<WebRequestArgs>(3, check_of(peer.url())));
  ASSERT_EQ(together.by_tag.size(), 3u);
  EXPECT_EQ(peer.requests(), 6u);
  EXPECT_EQ(peer.connections(), 6);
}

TEST(ParallelChecks, ResultsComeBackAsTheyFinish) {
  SlowPeer slow(900), middle(450), quick(0);
  const SideBySide together =
      run_side_by_side({check_of(slow.url()), check_of(middle.url()), check_of(quick.url())});
  EXPECT_EQ(together.order, (std::vector<std::uint64_t>{2, 1, 0}));
}

TEST(ParallelChecks, AMalformedAddressComesBackFromTheNextWait) {
  ParallelChecks parallel;
  parallel.start(7, check_of("ftp://127.0.0.1/"));
  EXPECT_EQ(parallel.in_flight(), 1u);
  const Clock::time_point start = Clock::now();
  const std::vector<FinishedCheck> finished = parallel.wait(5000ms);
  EXPECT_LT(Clock::now() - start, 1s);
  ASSERT_EQ(finished.size(), 1u);
  EXPECT_EQ(finished[0].tag, 7u);
  EXPECT_EQ(finished[0].status, failure_text(RequestFailure::kBadUrl));
  EXPECT_EQ(parallel.in_flight(), 0u);
}

class ParallelChecksWaitTest : public ::testing::Test {
 protected:
  LocalHttpServer silent_{[](ServerConnection& c) { c.hold(); }};
};

TEST_F(ParallelChecksWaitTest, WakeFromAnotherThreadEndsTheWait) {
  ParallelChecks parallel;
  parallel.start(1, check_of(silent_.url(), 30));
  Clock::time_point woken_at;
  std::thread waker([&] {
    std::this_thread::sleep_for(300ms);
    woken_at = Clock::now();
    parallel.wake();
  });
  const std::vector<FinishedCheck> finished = parallel.wait(10000ms);
  const Clock::time_point returned_at = Clock::now();
  waker.join();
  EXPECT_TRUE(finished.empty());
  EXPECT_GE(returned_at, woken_at) << "the wait returned before the wake-up";
  EXPECT_LT(returned_at - woken_at, 200ms);
  EXPECT_EQ(parallel.in_flight(), 1u);
}

TEST_F(ParallelChecksWaitTest, AWakeUpBeforeTheWaitEndsItAtOnce) {
  ParallelChecks parallel;
  parallel.start(1, check_of(silent_.url(), 30));
  parallel.wake();
  const Clock::time_point start = Clock::now();
  EXPECT_TRUE(parallel.wait(10000ms).empty());
  EXPECT_LT(Clock::now() - start, 200ms);
}

TEST_F(ParallelChecksWaitTest, DropAllAbandonsWhatIsInFlight) {
  ParallelChecks parallel;
  for (std::uint64_t tag = 0; tag < 3; ++tag) parallel.start(tag, check_of(silent_.url(), 30));
  EXPECT_TRUE(parallel.wait(200ms).empty());
  const Clock::time_point start = Clock::now();
  parallel.drop_all();
  EXPECT_LT(Clock::now() - start, 100ms);
  EXPECT_EQ(parallel.in_flight(), 0u);
  EXPECT_TRUE(parallel.wait(0ms).empty());
}

}  // namespace
}  // namespace brimlow
