/*
 * Builds the GBK subjects and HTML cards of the recovery and certificate notices, and the duration
 * and UTC time texts they show. Both bodies go through message_card with the account. The
 * certificate card joins its lines with "<br>" and CRLF.
 */
#include "mail/notice_message.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "base/codepage.h"
#include "mail/alert_message.h"

namespace brimlow {
namespace {

// A host name as the card's GBK text; an internationalised one (UTF-8) is converted.
Text host_in_gbk(const std::string& host) {
  // ASCII host names are already valid GBK, so they pass unchanged. Other names are converted from
  // UTF-8, and a name that cannot be converted shows as "?" rather than failing the notice.
  const bool ascii = std::all_of(host.begin(), host.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii) return host;
  return decode_to_gbk(Bytes(host.begin(), host.end()), "UTF-8").value_or("?");
}

}  // namespace

Text recovery_subject() { return gbk(u"站点已恢复 - Brimlow提醒您"); }

Text recovery_body(const MailAccount& account, const Text& url, std::int64_t down_seconds) {
  return message_card(account, u"您的网站已恢复访问，具体网址：",
                      url + gbk(u" - 中断时长：") + down_time_text(down_seconds));
}

Text cert_warning_subject() { return gbk(u"证书即将过期 - Brimlow提醒您"); }

Text cert_warning_body(const MailAccount& account, const std::vector<Text>& urls,
                       const std::vector<std::string>& hosts, std::int64_t not_after_utc,
                       int days_left) {
  Text box;
  // With 12 addresses, the first 10 are listed and then a line counting the other 2.
  const std::size_t named = std::min(urls.size(), kCertWarningNamedAddresses);
  for (std::size_t i = 0; i < named; ++i) box += (i > 0 ? Text("<br>\r\n") : Text()) + urls[i];
  if (named < urls.size()) {
    box += gbk(u"<br>\r\n……另有") + std::to_string(urls.size() - named) + gbk(u"个网址");
  }
  Text host_list;
  for (const std::string& host : hosts) {
    host_list += (host_list.empty() ? "" : ", ") + host_in_gbk(host);
  }
  box += gbk(u"<br>\r\n证书主机：") + host_list;
  box += gbk(u"<br>\r\n到期时间：") + utc_minute_text(not_after_utc);
  box += gbk(u"<br>\r\n剩余天数：") + std::to_string(days_left) + gbk(u"天");
  return message_card(account, u"您的网站证书即将过期，具体网址：", box);
}

Text down_time_text(std::int64_t seconds) {
  // Negative durations show as 0 seconds. From one minute on, leftover seconds are dropped.
  if (seconds < 60) return std::to_string(std::max<std::int64_t>(seconds, 0)) + gbk(u"秒");
  // For 7530 seconds: 0 days, 7530 / 3600 = 2 hours, 330 / 60 = 5 minutes. Zero parts are left
  // out, so 86400 gives only the day part.
  const std::int64_t days = seconds / 86400;
  const std::int64_t hours = seconds % 86400 / 3600;
  const std::int64_t minutes = seconds % 3600 / 60;
  Text text;
  if (days > 0) text += std::to_string(days) + gbk(u"天");
  if (hours > 0) text += std::to_string(hours) + gbk(u"小时");
  if (minutes > 0) text += std::to_string(minutes) + gbk(u"分");
  return text;
}

std::string utc_minute_text(std::int64_t utc_seconds) {
  using namespace std::chrono;
  const sys_seconds moment{seconds{utc_seconds}};
  // floor rounds down to the start of the day. For 90061 seconds the day is 1970-01-02 and the
  // minute count is 61, printed as 1970-01-02 01:01 UTC; the leftover second is dropped.
  const sys_days day = floor<days>(moment);
  const year_month_day date{day};
  const auto minutes_in_day = duration_cast<minutes>(moment - day).count();
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u %02d:%02d UTC", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(minutes_in_day / 60), static_cast<int>(minutes_in_day % 60));
  return text;
}

}  // namespace brimlow
