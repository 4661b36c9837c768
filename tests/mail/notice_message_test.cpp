// The notices' subjects and cards: the alert's card around their own line and box, the
// down time and the expiry date as the reader sees them.

#include "mail/notice_message.h"

#include <gtest/gtest.h>

#include <string>

#include "base/codepage.h"
#include "base/text_ops.h"
#include "mail/alert_message.h"
#include "tests/support/case_name.h"

namespace brimlow {
namespace {

// Only the two URLs are filled in; the alert card and every notice body are built from this same
// account, so the parts they share compare equal byte for byte.
MailAccount test_account() {
  MailAccount account;
  account.site_url = "http://site.test/";
  account.contact_url = "http://site.test/contact";
  return account;
}

// The expected text is written as UTF-16 so the table stays readable, and it is turned into the
// same GBK Text that down_time_text returns before the two are compared.
struct DownTimeCase {
  const char* name;
  std::int64_t seconds;
  std::u16string text;
};

// googletest prints a parameter through this, so a failing row is reported by its name.
void PrintTo(const DownTimeCase& c, std::ostream* out) { *out << c.name; }

class DownTimeTest : public ::testing::TestWithParam<DownTimeCase> {};

TEST_P(DownTimeTest, SaysHowLongInTheLargestUnitsThatAreNotZero) {
  EXPECT_EQ(down_time_text(GetParam().seconds), gbk(GetParam().text));
}

// Worked rows: 2*3600+5*60+59 = 7559 seconds gives 2小时5分, because leftover seconds are dropped
// once there is a whole minute. 86400+180 gives 1天3分, with the zero hours left out. A negative
// span of -5 prints like zero, as 0秒.
INSTANTIATE_TEST_SUITE_P(
    Lengths, DownTimeTest,
    ::testing::Values(DownTimeCase{"none", 0, u"0秒"}, DownTimeCase{"seconds", 45, u"45秒"},
                      DownTimeCase{"a minute", 60, u"1分"},
                      DownTimeCase{"seconds past minutes are dropped", 119, u"1分"},
                      DownTimeCase{"hours and minutes", 2 * 3600 + 5 * 60 + 59, u"2小时5分"},
                      DownTimeCase{"whole hours", 3 * 3600, u"3小时"},
                      DownTimeCase{"a day and minutes", 86400 + 3 * 60, u"1天3分"},
                      DownTimeCase{"days, hours, minutes", 40 * 86400 + 23 * 3600 + 59 * 60,
                                   u"40天23小时59分"},
                      DownTimeCase{"a clock gone back", -5, u"0秒"}),
    testing_support::CaseName());

// Unlike DownTimeCase, the expected text is plain ASCII and is compared without any code-page
// conversion.
struct UtcCase {
  const char* name;
  std::int64_t utc;
  const char* text;
};

void PrintTo(const UtcCase& c, std::ostream* out) { *out << c.name; }

class UtcMinuteTest : public ::testing::TestWithParam<UtcCase> {};

TEST_P(UtcMinuteTest, GivesTheUtcDateAndMinute) {
  EXPECT_EQ(utc_minute_text(GetParam().utc), GetParam().text);
}

// 1797753659 is 59 seconds past 08:00 and still prints 08:00, so seconds are cut, not rounded.
// 4102444800 is past the 32-bit signed range. -60 lands on the last minute of the day before, so
// negative times count backwards from the epoch.
INSTANTIATE_TEST_SUITE_P(
    Moments, UtcMinuteTest,
    ::testing::Values(UtcCase{"the epoch", 0, "1970-01-01 00:00 UTC"},
                      UtcCase{"seconds are cut", 1797753659, "2026-12-20 08:00 UTC"},
                      UtcCase{"a leap day", 1709251199, "2024-02-29 23:59 UTC"},
                      UtcCase{"past 2038", 4102444800, "2100-01-01 00:00 UTC"},
                      UtcCase{"before the epoch", -60, "1969-12-31 23:59 UTC"}),
    testing_support::CaseName());

// Everything but the line above the box and the box itself is the alert's card.
void expect_alert_card_around(const Text& body, const std::u16string& intro, const Text& box) {
  // One-letter arguments keep the box line predictable, so it can be rebuilt exactly as "u -
  // 错误码：s" and found in the alert body.
  const Text alert = alert_body(test_account(), "u", "s");
  const Text alert_box = "u" + gbk(u" - 错误码：") + "s";
  const Text alert_intro = gbk(u"不您的网站出现无法访问的情况，具体网址：");
  const std::size_t alert_intro_at = alert.find(alert_intro);
  const std::size_t alert_box_at = alert.find(alert_box);
  // These assertions stop the test before the substr arithmetic below could run on npos positions.
  ASSERT_NE(alert_intro_at, Text::npos);
  ASSERT_NE(alert_box_at, Text::npos);
  ASSERT_GT(alert_box_at, alert_intro_at);
  // Splices the card together from the alert: the text before the alert's intro, the notice's own
  // intro, the text between the alert's intro and its box, the notice's box, then the text after
  // the alert's box.
  const Text expected = alert.substr(0, alert_intro_at) + gbk(intro) +
                        alert.substr(alert_intro_at + alert_intro.size(),
                                     alert_box_at - alert_intro_at - alert_intro.size()) +
                        box + alert.substr(alert_box_at + alert_box.size());
  EXPECT_EQ(body, expected);
}

TEST(NoticeMessageTest, TheRecoveryCardNamesTheAddressAndHowLongItWasDown) {
  EXPECT_EQ(recovery_subject(), gbk(u"站点已恢复 - Brimlow提醒您"));
  // The URL has <, & and braces, and it must appear unchanged in the box, so the body neither
  // escapes HTML nor fills in brace placeholders. The 7500 seconds below are 2*3600 + 5*60, which
  // prints as 2小时5分.
  const Text url = "http://x.test/?a=<b>&{SITE}";
  expect_alert_card_around(recovery_body(test_account(), url, 7500), u"您的网站已恢复访问，具体网址：",
                           url + gbk(u" - 中断时长：2小时5分"));
}

TEST(NoticeMessageTest, TheCertificateCardNamesAddressHostExpiryAndDaysLeft) {
  EXPECT_EQ(cert_warning_subject(), gbk(u"证书即将过期 - Brimlow提醒您"));
  const Text url = "https://shop.test/";
  // 1797753600 is the same moment that UtcMinuteTest shows as 2026-12-20 08:00 UTC. The box lines
  // are joined with "<br>\r\n".
  expect_alert_card_around(
      cert_warning_body(test_account(), {url}, {"www.shop.test"}, 1797753600, 6),
      u"您的网站证书即将过期，具体网址：",
      url + gbk(u"<br>\r\n证书主机：www.shop.test<br>\r\n到期时间：2026-12-20 08:00 UTC<br>\r\n"
                u"剩余天数：6天"));
  // An internationalised host given in UTF-8 reaches the GBK card as its characters.
  const Text body =
      cert_warning_body(test_account(), {url}, {"\xE4\xBE\x8B\xE5\xAD\x90.test"}, 0, 1);
  // text_find reports a miss as -1, so this checks that the converted host line is present
  // somewhere in the body.
  EXPECT_NE(text_find(body, gbk(u"证书主机：例子.test<br>")), -1);
}

// The addresses that use the certificate, one a line: ten named, then how many more; every
// host it was presented for.
TEST(NoticeMessageTest, TheCertificateCardNamesTenAddressesThenCountsTheRest) {
  // rest is the count line expected after the tenth address. It is empty when ten or fewer
  // addresses are given.
  const struct {
    const char* name;
    int addresses;
    const char16_t* rest;
  } cases[] = {
      {"two", 2, u""},
      {"ten", 10, u""},
      {"eleven", 11, u"<br>\r\n……另有1个网址"},
      {"thirty", 30, u"<br>\r\n……另有20个网址"},
  };
  for (const auto& c : cases) {
    // Tags every failure inside this iteration with the case name.
    SCOPED_TRACE(c.name);
    std::vector<Text> urls;
    Text named;
    // Builds the addresses 1..n and, from the first ten only, the expected named part, with
    // "<br>\r\n" between addresses but none before the first. With 30 addresses, 30 - 10 = 20 are
    // counted in the rest line.
    for (int i = 1; i <= c.addresses; ++i) {
      urls.push_back("https://shop.test/" + std::to_string(i));
      if (i <= 10) named += (i > 1 ? "<br>\r\n" : "") + urls.back();
    }
    // The two hosts are expected joined with ", " on one line.
    expect_alert_card_around(
        cert_warning_body(test_account(), urls, {"shop.test", "www.shop.test"}, 1797753600, 6),
        u"您的网站证书即将过期，具体网址：",
        named + gbk(c.rest) +
            gbk(u"<br>\r\n证书主机：shop.test, www.shop.test<br>\r\n到期时间：2026-12-20 08:00 "
                u"UTC<br>\r\n剩余天数：6天"));
  }
}

}  // namespace
}  // namespace brimlow
