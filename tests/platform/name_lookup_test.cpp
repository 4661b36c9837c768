// The relay's name lookup: dotted addresses skip it, a slow resolver never holds the
// caller past its time-out or a stop request, and a late answer is dropped.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <ostream>
#include <stop_token>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/socket.h"
#include "tests/support/stop_soon.h"

namespace brimlow {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The address in network byte order, as the system stores it (built by hand, so the test
// needs no socket header of either system).
std::uint32_t ipv4(const char* dotted) {
  unsigned parts[4] = {};
  EXPECT_EQ(std::sscanf(dotted, "%u.%u.%u.%u", &parts[0], &parts[1], &parts[2], &parts[3]), 4);
  const unsigned char bytes[4] = {static_cast<unsigned char>(parts[0]),
                                  static_cast<unsigned char>(parts[1]),
                                  static_cast<unsigned char>(parts[2]),
                                  static_cast<unsigned char>(parts[3])};
  std::uint32_t address = 0;
  std::memcpy(&address, bytes, sizeof address);
  return address;
}

TEST(NameLookupTest, DottedAddressIsUsedWithoutALookup) {
  bool asked = false;
  const auto address = resolve_ipv4("192.0.2.7", 1000, {}, [&](const std::string&) {
    asked = true;
    return std::optional<std::uint32_t>{};
  });
  ASSERT_TRUE(address.has_value());
  EXPECT_EQ(*address, ipv4("192.0.2.7"));
  EXPECT_FALSE(asked);
}

TEST(NameLookupTest, NameGoesToTheResolverAndItsAnswerComesBack) {
  auto asked_for = std::make_shared<std::string>();
  const auto lookup = [asked_for](const std::string& host) {
    *asked_for = host;
    return std::optional<std::uint32_t>(0x0100007fu);
  };
  const auto address = resolve_ipv4("relay.example", 2000, {}, lookup);
  ASSERT_TRUE(address.has_value());
  EXPECT_EQ(*address, 0x0100007fu);
  EXPECT_EQ(*asked_for, "relay.example");
}

TEST(NameLookupTest, FailedAndEmptyLookupsGiveNothing) {
  EXPECT_FALSE(resolve_ipv4("relay.example", 2000, {}, [](const std::string&) {
                 return std::optional<std::uint32_t>{};
               }).has_value());
  EXPECT_FALSE(resolve_ipv4("", 2000).has_value());
}

TEST(NameLookupTest, SystemResolverFindsLocalhost) {
  const auto address = resolve_ipv4("localhost", 5000);
  ASSERT_TRUE(address.has_value());
  EXPECT_EQ(*address, ipv4("127.0.0.1"));
}

TEST(NameLookupTest, SlowResolverGivesUpAtTheTimeOut) {
  // A resolver that answers only after 3 s, as a dead name server makes the system's do.
  auto release = std::make_shared<std::atomic<bool>>(false);
  const auto slow = [release](const std::string&) {
    const auto until = Clock::now() + 3s;
    while (!*release && Clock::now() < until) std::this_thread::sleep_for(5ms);
    return std::optional<std::uint32_t>(0x0100007fu);
  };
  std::stop_source never_asked;
  const auto start = Clock::now();
  const auto address = resolve_ipv4("slow.example", 300, never_asked.get_token(), slow);
  const auto took = Clock::now() - start;
  *release = true;  // lets the abandoned lookup end; its answer must not matter any more

  EXPECT_FALSE(address.has_value());
  EXPECT_GE(took, 300ms);
  EXPECT_LT(took, 2500ms) << "the wait did not end at its time-out";
}

// A resolver that answers only when released (a dead name server), counting the lookups
// that are running in it at any moment.
struct StuckResolver {
  std::atomic<bool> released{false};
  std::atomic<int> in_flight{0};
  std::atomic<int> most_in_flight{0};
  std::atomic<int> asked{0};

  BlockingNameLookup lookup(std::shared_ptr<StuckResolver> self) {
    return [self](const std::string&) {
      ++self->asked;
      const int now = ++self->in_flight;
      for (int most = self->most_in_flight; now > most;) {
        if (self->most_in_flight.compare_exchange_weak(most, now)) break;
      }
      while (!self->released) std::this_thread::sleep_for(2ms);
      --self->in_flight;
      return std::optional<std::uint32_t>(0x0100007fu);
    };
  }
};

struct StuckCase {
  const char* name;
  bool same_name;  // every lookup asks for the same host, or each for another
};

void PrintTo(const StuckCase& c, std::ostream* out) { *out << c.name; }

class NameLookupCapTest : public ::testing::TestWithParam<StuckCase> {};

TEST_P(NameLookupCapTest, LookupsThatNeverAnswerLeaveOneThreadAndEachCallEndsAtItsTimeOut) {
  auto resolver = std::make_shared<StuckResolver>();
  const BlockingNameLookup lookup = resolver->lookup(resolver);
  std::stop_source never_asked;
  constexpr auto kTimeout = 200ms;
  for (int i = 0; i < 5; ++i) {
    const std::string host =
        GetParam().same_name ? "dead.example" : "dead" + std::to_string(i) + ".example";
    const auto start = Clock::now();
    EXPECT_FALSE(resolve_ipv4(host.c_str(), 200, never_asked.get_token(), lookup).has_value());
    const auto took = Clock::now() - start;
    EXPECT_GE(took, kTimeout) << "call " << i;
    EXPECT_LT(took, kTimeout + 300ms) << "call " << i << " outlived its time-out";
  }
  // Waiting for the lookup still running (or for its answer) ends at a stop request too.
  {
    const std::string host = GetParam().same_name ? "dead.example" : "dead-last.example";
    testing_support::StopSoon stop;
    EXPECT_FALSE(resolve_ipv4(host.c_str(), 10000, stop.token(), lookup).has_value());
    EXPECT_LT(stop.elapsed(), testing_support::kStoppedWithin);
  }
  EXPECT_EQ(resolver->most_in_flight, 1) << "lookups piled up behind a dead name server";
  EXPECT_EQ(resolver->asked, 1);

  // Once the name server answers, the next lookup runs again.
  resolver->released = true;
  const auto answered = resolve_ipv4("alive.example", 2000, {}, [](const std::string&) {
    return std::optional<std::uint32_t>(0x0200007fu);
  });
  ASSERT_TRUE(answered.has_value());
  EXPECT_EQ(*answered, 0x0200007fu);
}

INSTANTIATE_TEST_SUITE_P(Names, NameLookupCapTest,
                         ::testing::Values(StuckCase{"SameName", true},
                                           StuckCase{"OtherNames", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(NameLookupTest, ALateAnswerServesTheNextCallForTheSameName) {
  // The first call gives up at its time-out; the name server answers during the second
  // call, which takes that answer instead of asking again.
  auto resolver = std::make_shared<StuckResolver>();
  const BlockingNameLookup lookup = resolver->lookup(resolver);
  EXPECT_FALSE(resolve_ipv4("late.example", 100, {}, lookup).has_value());
  std::thread answer_soon([resolver] {
    std::this_thread::sleep_for(100ms);
    resolver->released = true;
  });
  const auto address = resolve_ipv4("late.example", 2000, {}, lookup);
  answer_soon.join();
  ASSERT_TRUE(address.has_value());
  EXPECT_EQ(*address, 0x0100007fu);
  EXPECT_EQ(resolver->asked, 1);
}

TEST(NameLookupTest, ConnectFailsForAnUnknownNameAndAfterAStopRequest) {
  // Through the socket: a name that cannot be resolved fails the connect, and so does
  // one asked to stop before it began (nothing is looked up or connected).
  TcpSocket socket;
  ASSERT_TRUE(socket.create());
  EXPECT_FALSE(socket.connect_to("brimlow-no-such-host.invalid", 25, 2000));
  std::stop_source stopped;
  stopped.request_stop();
  EXPECT_FALSE(socket.connect_to("localhost", 9, 2000, stopped.get_token()));
  EXPECT_TRUE(socket.is_open());
}

}  // namespace
}  // namespace brimlow
