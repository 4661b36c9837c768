// The clock on Windows: the date header follows the system's zone with its daylight-saving
// rules. The zone cannot be changed from a test without changing the machine's, so the
// cases run when the system is on Newfoundland time (the Wine test stage sets it: a half-hour
// offset and daylight saving in one zone) and are skipped elsewhere.

#include <windows.h>

#include <gtest/gtest.h>

#include <ctime>
#include <regex>

#include "platform/local_clock.h"
#include "tests/support/case_name.h"

namespace brimlow {
namespace {

constexpr std::time_t kWinter = 1767225600;  // 2026-01-01 00:00:00 UTC, a Thursday
constexpr std::time_t kSummer = 1783166400;  // 2026-07-04 12:00:00 UTC, a Saturday

bool system_zone_is_newfoundland() {
  TIME_ZONE_INFORMATION zone{};
  // Bias counts minutes west of UTC; Newfoundland standard time is UTC-3:30.
  return GetTimeZoneInformation(&zone) != TIME_ZONE_ID_INVALID && zone.Bias == 210;
}

struct DateCase {
  const char* name;
  std::time_t when;
  const char* expected;        // the mail's date header
  const char* expected_local;  // the messages' local time: the same moment, for people
};

class Win32MailDateTest : public ::testing::TestWithParam<DateCase> {};

TEST_P(Win32MailDateTest, FollowsTheSystemZoneAndItsDaylightSaving) {
  if (!system_zone_is_newfoundland()) GTEST_SKIP() << "the system zone is not Newfoundland time";
  const DateCase& c = GetParam();
  EXPECT_EQ(format_mail_date(c.when), c.expected);
  EXPECT_EQ(format_local_time(c.when), c.expected_local);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Win32MailDateTest,
    ::testing::Values(DateCase{"standard", kWinter, "Wed, 31 Dec 2025 20:30:00 -0330",
                               "2025-12-31 20:30:00 -0330"},
                      DateCase{"daylight", kSummer, "Sat, 04 Jul 2026 09:30:00 -0230",
                               "2026-07-04 09:30:00 -0230"}),
    testing_support::CaseName());

TEST(Win32MailDateTest, AnyZoneGivesTheHeaderShape) {
  const std::regex shape(
      R"((Mon|Tue|Wed|Thu|Fri|Sat|Sun), \d\d (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) )"
      R"(\d{4} \d\d:\d\d:\d\d [+-]\d{4})");
  const std::regex local_shape(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d [+-]\d{4})");
  for (std::time_t when : {kWinter, kSummer, std::time(nullptr)}) {
    EXPECT_TRUE(std::regex_match(format_mail_date(when), shape)) << format_mail_date(when);
    EXPECT_TRUE(std::regex_match(format_local_time(when), local_shape))
        << format_local_time(when);
  }
}

TEST(Win32LocalClockTest, TicksNeverGoBackAndHostNameFits) {
  const std::int64_t first = tick_count_ms();
  EXPECT_GE(tick_count_ms(), first);
  const Text name = local_host_name();
  EXPECT_FALSE(name.empty());
  EXPECT_LE(name.size(), 100u);
}

}  // namespace
}  // namespace brimlow
