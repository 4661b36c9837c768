// The robots' texts, exactly: each kind of notice, the window's GBK texts arriving as UTF-8.

#include "notify/notice_texts.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "base/codepage.h"
#include "tests/support/case_name.h"

namespace brimlow {
namespace {

using testing_support::CaseName;

// Case tables print as their names in test listings and failures.
template <typename Case>
  requires requires(const Case& c) { c.name; }
// Found by argument-dependent lookup, so googletest prints any case struct that has a name member
// as that name instead of its raw bytes.
void PrintTo(const Case& c, std::ostream* out) {
  *out << c.name;
}

// A fixed machine name and a clock that writes a time as "T" plus its UTC seconds, so each
// expected time line reads, for example, T1000 whatever the local zone.
NoticeFrame test_frame() {
  return {"前台电脑", [](std::int64_t utc) { return "T" + std::to_string(utc); }};
}

// Builds a notice from UTF-16 literals passed through gbk. The time is always 1000, so every
// expected text carries 时间：T1000. down_seconds defaults to zero for the kinds that show no outage.
Notice notice(Notice::Kind kind, const char16_t* url, const char16_t* status,
              std::int64_t down_seconds = 0) {
  Notice n;
  n.kind = kind;
  n.url = gbk(url);
  n.status = gbk(status);
  n.at_utc = 1000;
  n.down_seconds = down_seconds;
  return n;
}

// One row of the table: a notice and the whole text notice_text must return for it, byte for byte.
struct TextCase {
  const char* name;
  Notice notice;
  std::string expected;
};

class NoticeTextTest : public ::testing::TestWithParam<TextCase> {};

// Compares the full text, so a changed label, line order or trailing newline fails the case.
TEST_P(NoticeTextTest, IsExact) {
  EXPECT_EQ(notice_text(GetParam().notice, test_frame()), GetParam().expected);
}

// A network-back notice carrying the notices held while offline and the addresses left unchecked.
// Its own url and status appear in none of the expected texts below.
Notice network_back(std::vector<Notice> held, std::vector<Text> unchecked = {}) {
  Notice back = notice(Notice::Kind::kNetworkBack, u"http://b/", u"200 OK");
  back.held = std::move(held);
  back.unchecked = std::move(unchecked);
  return back;
}

// An offline notice whose witnesses_silent flag must add the line saying the notice servers are
// unreachable too, placed before the status line.
Notice offline_witnesses_silent() {
  Notice offline = notice(Notice::Kind::kOffline, u"", u"711 发送请求失败!");
  offline.witnesses_silent = true;
  return offline;
}

// 7500 seconds traces to 2小时5分: 7500 / 3600 gives 2 hours, and the remaining 300 s give 5 minutes.
// The held back-up with 90 s shows 中断1分, so only whole minutes are kept.
INSTANTIATE_TEST_SUITE_P(
    Kinds, NoticeTextTest,
    ::testing::Values(
        TextCase{"down, GBK address and status in UTF-8",
                 notice(Notice::Kind::kDown, u"http://例子.中国/页", u"711 发送请求失败!"),
                 "【Brimlow】站点无法访问\n网址：http://例子.中国/页\n状态：711 发送请求失败!\n"
                 "时间：T1000\n电脑：前台电脑\n"},
        TextCase{"back up with how long it was down",
                 notice(Notice::Kind::kBackUp, u"http://a/", u"200 OK", 7500),
                 "【Brimlow】站点已恢复\n网址：http://a/\n中断：2小时5分\n时间：T1000\n"
                 "电脑：前台电脑\n"},
        TextCase{"offline", notice(Notice::Kind::kOffline, u"", u"711 发送请求失败!"),
                 "【Brimlow】本机网络可能中断\n"
                 "本轮所有网址都连不上（域名解析或连接失败），网络恢复前不再逐个通知。\n"
                 "状态：711 发送请求失败!\n时间：T1000\n电脑：前台电脑\n"},
        TextCase{"network back, nothing changed", network_back({}),
                 "【Brimlow】本机网络已恢复\n中断期间各网址没有变化。\n时间：T1000\n"
                 "电脑：前台电脑\n"},
        TextCase{"network back with what changed, in order",
                 network_back({notice(Notice::Kind::kDown, u"http://c/", u"500 错误"),
                               notice(Notice::Kind::kBackUp, u"http://a/", u"200 OK", 90)}),
                 "【Brimlow】本机网络已恢复\n中断期间的变化：\n· 无法访问：http://c/（500 错误）\n"
                 "· 已恢复：http://a/（中断1分）\n时间：T1000\n电脑：前台电脑\n"},
        TextCase{"offline, and the notices' own hosts silent too", offline_witnesses_silent(),
                 "【Brimlow】本机网络可能中断\n"
                 "本轮所有网址都连不上（域名解析或连接失败），网络恢复前不再逐个通知。\n"
                 "发送通知用的服务器（机器人、邮件服务器）也连不上。\n"
                 "状态：711 发送请求失败!\n时间：T1000\n电脑：前台电脑\n"},
        // Addresses not checked meanwhile: no claim that nothing changed.
        TextCase{"network back, some addresses never checked meanwhile",
                 network_back({}, {"http://c/", gbk(u"http://例子/")}),
                 "【Brimlow】本机网络已恢复\n"
                 "以下网址在中断期间没能检查，之后如有变化再逐个通知：\n· http://c/\n"
                 "· http://例子/\n时间：T1000\n电脑：前台电脑\n"},
        TextCase{"network back with changes and addresses never checked",
                 network_back({notice(Notice::Kind::kDown, u"http://c/", u"500 错误")},
                              {"http://d/"}),
                 "【Brimlow】本机网络已恢复\n中断期间的变化：\n· 无法访问：http://c/（500 错误）\n"
                 "以下网址在中断期间没能检查，之后如有变化再逐个通知：\n· http://d/\n"
                 "时间：T1000\n电脑：前台电脑\n"}),
    CaseName());

// Whatever the list, a message fits the smallest robot's limit and still says how much changed.
std::size_t count_lines_starting(const std::string& text, const std::string& start) {
  // A match at the very start is counted first (rfind at 0 is a prefix test), then each occurrence
  // right after a newline; the same text in mid-line is not counted.
  std::size_t count = text.rfind(start, 0) == 0 ? 1 : 0;
  for (std::size_t at = text.find("\n" + start); at != std::string::npos;
       at = text.find("\n" + start, at + 1)) {
    ++count;
  }
  return count;
}

TEST(NoticeTextLimitTest, LongAddressesAreCutAtACharacter) {
  const std::u16string long_url = u"http://" + std::u16string(200, u'网');
  const std::string text =
      notice_text(notice(Notice::Kind::kDown, long_url.c_str(), u"500"), test_frame());
  std::string cut = "http://";
  for (int i = 0; i < 97; ++i) cut += "网";
  EXPECT_NE(text.find("网址：" + cut + "…\n"), std::string::npos) << text;
}

// Thirty held down notices, site-10 to site-39; the two-digit numbers keep every line the same
// length.
TEST(NoticeTextLimitTest, ManyChangesAreListedThenCounted) {
  std::vector<Notice> held;
  for (int i = 10; i < 40; ++i) {
    const std::string url = "http://site-" + std::to_string(i) + ".example/";
    held.push_back(notice(Notice::Kind::kDown, std::u16string(url.begin(), url.end()).c_str(),
                          u"500 Internal Server Error"));
  }
  const std::string text = notice_text(network_back(held), test_frame());
  // 2048 bytes is the bound this test holds the whole message to.
  EXPECT_LE(text.size(), 2048u);
  std::size_t listed = 0;
  // Counts every bullet followed by a space in the text, so each listed change adds one; the list
  // must be cut somewhere between 11 and 29 entries.
  for (std::size_t at = text.find("· "); at != std::string::npos; at = text.find("· ", at + 1)) {
    ++listed;
  }
  ASSERT_GT(listed, 10u);
  ASSERT_LT(listed, 30u);
  EXPECT_NE(text.find("http://site-10.example/"), std::string::npos);
  // The list keeps the held order, so the first change is named and the last is among those only
  // counted.
  EXPECT_EQ(text.find("http://site-39.example/"), std::string::npos);
  // The count line sits right before the time line, and its number is what the list left out: 20
  // listed gives 另有10处变化.
  EXPECT_NE(text.find("……另有" + std::to_string(30 - listed) + "处变化\n时间："),
            std::string::npos)
      << text;
}

// A long list of changes and a long list of addresses never checked still fit one post.
TEST(NoticeTextLimitTest, ManyUncheckedAddressesAreListedThenCounted) {
  std::vector<Notice> held;
  std::vector<Text> unchecked;
  // Each held address gets a 250-byte path, so the changes alone would pass the limit, and the
  // unchecked list must still get room.
  const std::string long_path(250, 'p');
  for (int i = 10; i < 60; ++i) {
    const std::string url = "http://site-" + std::to_string(i) + ".example/" + long_path;
    held.push_back(notice(Notice::Kind::kDown, std::u16string(url.begin(), url.end()).c_str(),
                          u"500 Internal Server Error"));
    unchecked.push_back("http://other-" + std::to_string(i) + ".example/");
  }
  const std::string text = notice_text(network_back(held, unchecked), test_frame());
  // 2000 bytes here, a tighter bound than the 2048 of the test before.
  EXPECT_LE(text.size(), 2000u);
  // The unchecked list is cut too: its first entry is named, its last is only counted, in a line
  // ending in 个网址 just before the time line.
  EXPECT_NE(text.find("· http://other-10.example/\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("http://other-59.example/"), std::string::npos) << text;
  EXPECT_NE(text.find("个网址\n时间："), std::string::npos) << text;
}

TEST(CertWarningTextTest, NamesTheHostAndTheDateInUtc) {
  // One address goes on the 网址 line itself. 1797379200 − 1796860800 = 518400 s, which is 6 days,
  // matching days_left 6 and 剩6天; the expiry prints as a UTC date.
  CertWarning warning{{gbk(u"https://a.example/登录")}, {"login.example"}, 1797379200, 6};
  EXPECT_EQ(cert_warning_text(warning, 1796860800, test_frame()),
            "【Brimlow】证书即将过期\n网址：https://a.example/登录\n主机：login.example\n"
            "到期：2026-12-16 00:00 UTC（剩6天）\n时间：T1796860800\n电脑：前台电脑\n");
  // With zero days left the text must say less than a day instead of 剩0天. Now is 0 here, and only
  // that phrase is checked.
  warning.days_left = 0;
  EXPECT_NE(cert_warning_text(warning, 0, test_frame()).find("（不足1天）"), std::string::npos);
}

// One certificate used by many addresses, and presented for two hosts: one message naming
// ten of them one a line, then how many more.
TEST(CertWarningTextTest, NamesTenAddressesThenCountsTheRest) {
  // Up to ten addresses are named one per line under 网址（N个）. Past ten, a count line 另有N−10个网址
  // follows, so 50 gives 另有40. The two hosts are joined with a comma and a space.
  const struct {
    const char* name;
    int addresses;
    const char* rest;  // the line after the list
  } cases[] = {
      {"two", 2, "主机："},
      {"ten", 10, "主机："},
      {"eleven", 11, "……另有1个网址\n主机："},
      {"fifty", 50, "……另有40个网址\n主机："},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CertWarning warning{{}, {"shop.example", "www.shop.example"}, 1797379200, 6};
    std::string list;
    for (int i = 1; i <= c.addresses; ++i) {
      warning.urls.push_back("https://shop.example/" + std::to_string(i));
      // Builds only the first ten lines of the expected list, whatever the count.
      if (i <= 10) list += "· https://shop.example/" + std::to_string(i) + "\n";
    }
    EXPECT_EQ(cert_warning_text(warning, 1796860800, test_frame()),
              "【Brimlow】证书即将过期\n网址（" + std::to_string(c.addresses) + "个）：\n" + list +
                  c.rest + "shop.example, www.shop.example\n到期：2026-12-16 00:00 UTC（剩6天）\n"
                  "时间：T1796860800\n电脑：前台电脑\n");
  }
}

// Ten long addresses would pass the smallest robot's limit: fewer are named, the rest counted.
TEST(CertWarningTextTest, LongAddressesStayWithinTheRobotsLimit) {
  // Twelve addresses of over 400 bytes each: even ten would pass 2048 bytes, so fewer than ten may
  // be named and 12 − named must be counted.
  CertWarning warning{{}, {"shop.example"}, 1797379200, 6};
  for (int i = 0; i < 12; ++i) {
    warning.urls.push_back("https://shop.example/" + std::to_string(i) + "/" + std::string(400, 'x'));
  }
  const std::string text = cert_warning_text(warning, 1796860800, test_frame());
  EXPECT_LE(text.size(), 2048u);
  EXPECT_NE(text.find("https://shop.example/0/"), std::string::npos);
  // Counts only lines that begin with the bullet, so a bullet sign elsewhere in the text is not
  // taken for a named address.
  const std::size_t named = count_lines_starting(text, "· ");
  ASSERT_LT(named, 10u);
  EXPECT_NE(text.find("……另有" + std::to_string(12 - named) + "个网址\n"), std::string::npos) << text;
}

// The test message must carry the same time and machine lines as every other kind.
TEST(RobotTestTextTest, SaysItIsATestAndFromWhere) {
  EXPECT_EQ(robot_test_text(42, test_frame()),
            "【Brimlow】测试消息\n收到这条消息，说明机器人设置正确，报警会发到这里。\n"
            "时间：T42\n电脑：前台电脑\n");
}

}  // namespace
}  // namespace brimlow
