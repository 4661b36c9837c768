// A name server that never answers in time: the request ends at its time-out with the
// failure it gives for a lookup that timed out, or at once on a stop request, and never
// waits for the lookup still in flight.
//
// The stand-in for the dead name server is this program's own getaddrinfo: the transfer
// library's lookup thread calls it in place of the C library's (the executable comes first
// in symbol lookup, also ahead of a sanitizer's interceptor). For one test name it answers
// "no such name" only after 10 s, or sooner once the test releases it; every other name
// goes to the real resolver. The slow name is never sent anywhere.
#include <dlfcn.h>
#include <netdb.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>
#include <stop_token>
#include <thread>

#include "http/failure_texts.h"
#include "http/parallel_checks.h"
#include "http/web_request.h"
#include "tests/http/local_http_server.h"
#include "tests/http/web_request_test_support.h"
#include "tests/support/case_name.h"

namespace {

using namespace std::chrono_literals;

constexpr char kSlowHost[] = "slow-resolver.test";
constexpr auto kSlowAnswerAfter = 10s;

std::atomic<int> slow_lookups_started{0};
std::atomic<int> slow_lookups_in_flight{0};
std::atomic<bool> slow_lookups_released{false};

int slow_lookup() {
  ++slow_lookups_started;
  ++slow_lookups_in_flight;
  const auto until = std::chrono::steady_clock::now() + kSlowAnswerAfter;
  while (!slow_lookups_released && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(5ms);
  }
  --slow_lookups_in_flight;
  return EAI_NONAME;
}

}  // namespace

extern "C" int getaddrinfo(const char* node, const char* service, const addrinfo* hints,
                           addrinfo** result) {
  if (node && std::strcmp(node, kSlowHost) == 0) return slow_lookup();
  using Resolver = int (*)(const char*, const char*, const addrinfo*, addrinfo**);
  static const auto real = reinterpret_cast<Resolver>(dlsym(RTLD_NEXT, "getaddrinfo"));
  return real ? real(node, service, hints, result) : EAI_FAIL;
}

namespace brimlow {
namespace {

using testing_support::call_web_request;
using testing_support::http_response;
using testing_support::LocalHttpServer;
using testing_support::Outcome;
using testing_support::ServerConnection;

struct SlowLookupCase {
  const char* name;
  const char* scheme;     // of the address whose name never resolves
  bool after_a_redirect;  // reached through a redirect from a local peer
  int timeout_seconds;
  RequestFailure failure;
};

class SlowLookupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    slow_lookups_started = 0;
    slow_lookups_released = false;
  }
  // Lets the abandoned lookups end, so none outlives its case.
  void TearDown() override {
    slow_lookups_released = true;
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (slow_lookups_in_flight > 0 && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(5ms);
    }
    EXPECT_EQ(slow_lookups_in_flight, 0);
  }
};

class WebRequestSlowLookupTest : public SlowLookupTest,
                                 public ::testing::WithParamInterface<SlowLookupCase> {};

TEST_P(WebRequestSlowLookupTest, EndsAtItsTimeOut) {
  const SlowLookupCase& c = GetParam();
  const std::string slow_url = std::string(c.scheme) + "://" + kSlowHost + "/";
  LocalHttpServer origin([&](ServerConnection& connection) {
    if (connection.read_request()) {
      connection.send(http_response("HTTP/1.1 302 Found", "", "Location: " + slow_url + "\r\n"));
    }
  });
  WebRequestArgs args;
  args.url = c.after_a_redirect ? origin.url() : slow_url;
  args.timeout_seconds = c.timeout_seconds;
  args.discard_body = true;  // as the monitor's checks ask
  CheckDetails details;
  args.details_out = &details;

  const Outcome outcome = call_web_request(args);

  ASSERT_GE(slow_lookups_started, 1) << "the slow resolver stand-in was never asked";
  EXPECT_EQ(outcome.status, failure_text(c.failure));
  EXPECT_GT(outcome.seconds, c.timeout_seconds - 0.1);
  EXPECT_LT(outcome.seconds, c.timeout_seconds + 1.5)
      << "the request waited for the name lookup past its time-out";
  // A lookup that ran out of time found no peer; after a redirect the first peer answered.
  EXPECT_EQ(details.peer_unreached, !c.after_a_redirect);
}

// A stop request ends the lookup's wait as its time-out would, long before it.
TEST_P(WebRequestSlowLookupTest, EndsAtOnceOnAStopRequest) {
  const SlowLookupCase& c = GetParam();
  const std::string slow_url = std::string(c.scheme) + "://" + kSlowHost + "/";
  LocalHttpServer origin([&](ServerConnection& connection) {
    if (connection.read_request()) {
      connection.send(http_response("HTTP/1.1 302 Found", "", "Location: " + slow_url + "\r\n"));
    }
  });
  WebRequestArgs args;
  args.url = c.after_a_redirect ? origin.url() : slow_url;
  args.timeout_seconds = 30;
  args.discard_body = true;
  CheckDetails details;
  args.details_out = &details;
  std::stop_source stop;
  args.stop = stop.get_token();
  std::thread stopper([&stop] {
    while (slow_lookups_started == 0) std::this_thread::sleep_for(5ms);
    std::this_thread::sleep_for(100ms);
    stop.request_stop();
  });

  const Outcome outcome = call_web_request(args);
  stopper.join();

  EXPECT_EQ(outcome.status, failure_text(c.failure));
  EXPECT_LT(outcome.seconds, 1.0) << "the request waited for the name lookup";
  EXPECT_EQ(details.peer_unreached, !c.after_a_redirect);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WebRequestSlowLookupTest,
    ::testing::Values(
        SlowLookupCase{"plain first hop", "http", false, 1, RequestFailure::kSend},
        SlowLookupCase{"secure first hop", "https", false, 2, RequestFailure::kSend},
        SlowLookupCase{"redirect hop", "http", true, 1, RequestFailure::kNoResponse}),
    testing_support::CaseName());

// Checks side by side let go of a name lookup that never ends, as a single request does.
class ParallelChecksSlowLookupTest : public SlowLookupTest {
 protected:
  static WebRequestArgs slow_check(int timeout_seconds) {
    WebRequestArgs args;
    args.url = std::string("http://") + kSlowHost + "/";
    args.timeout_seconds = timeout_seconds;
    return args;
  }
};

TEST_F(ParallelChecksSlowLookupTest, TimesOutAsARequestAloneWould) {
  ParallelChecks parallel;
  parallel.start(1, slow_check(1));
  std::vector<FinishedCheck> finished;
  const auto start = std::chrono::steady_clock::now();
  while (finished.empty() && std::chrono::steady_clock::now() - start < 5s) {
    finished = parallel.wait(std::chrono::milliseconds(500));
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ASSERT_EQ(finished.size(), 1u);
  EXPECT_EQ(finished[0].status, failure_text(RequestFailure::kSend));
  EXPECT_TRUE(finished[0].details.peer_unreached);
  EXPECT_GT(seconds, 0.9);
  EXPECT_LT(seconds, 2.5) << "the check waited for the name lookup past its time-out";
}

TEST_F(ParallelChecksSlowLookupTest, DropAllAndTheEndNeverWaitForTheLookup) {
  auto parallel = std::make_unique<ParallelChecks>();
  parallel->start(1, slow_check(30));
  parallel->start(2, slow_check(30));
  const auto give_up = std::chrono::steady_clock::now() + 5s;
  while (slow_lookups_started < 2 && std::chrono::steady_clock::now() < give_up) {
    parallel->wait(std::chrono::milliseconds(20));
  }
  ASSERT_GE(slow_lookups_started, 1) << "the slow resolver stand-in was never asked";
  auto start = std::chrono::steady_clock::now();
  parallel->drop_all();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 100ms);
  EXPECT_EQ(parallel->in_flight(), 0u);

  parallel->start(3, slow_check(30));
  while (slow_lookups_started < 3 && std::chrono::steady_clock::now() < give_up) {
    parallel->wait(std::chrono::milliseconds(20));
  }
  start = std::chrono::steady_clock::now();
  parallel.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 100ms);
}

}  // namespace
}  // namespace brimlow
