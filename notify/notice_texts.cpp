#include "notify/notice_texts.h"

#include <ctime>
#include <string_view>

#include "base/codepage.h"
#include "mail/notice_message.h"
#include "platform/computer_name.h"
#include "platform/local_clock.h"

namespace brimlow {
namespace {

// The texts are written as u8 literals so they are UTF-8 whatever the compiler's own
// character set.
std::string u8(std::u8string_view text) { return std::string(text.begin(), text.end()); }

// The robots take a few thousand bytes at most (WeCom: 2048): an address or status is cut,
// and a long list of changes names the first ones and counts the rest.
constexpr std::size_t kFieldLimit = 300;
constexpr std::size_t kHeldListLimit = 1200;
constexpr std::size_t kUncheckedListLimit = 360;

// `text` cut to `limit` bytes at a character's start, marked with an ellipsis.
std::string shortened(const std::string& text, std::size_t limit = kFieldLimit) {
  if (text.size() <= limit) return text;
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end) + u8(u8"…");
}

// The window's GBK text, as UTF-8 and short enough.
std::string shown(const Text& gbk_text) { return shortened(utf8_from_gbk(gbk_text)); }

std::string heading(std::u8string_view what) { return u8(u8"【Brimlow】") + u8(what) + "\n"; }

std::string line(std::u8string_view label, const std::string& value) {
  return u8(label) + value + "\n";
}

// Every message ends with when and where it was said.
std::string footer(std::int64_t at_utc, const NoticeFrame& frame) {
  return line(u8"时间：", frame.local_time(at_utc)) + line(u8"电脑：", frame.computer_name);
}

std::string down_text(const Notice& notice, const NoticeFrame& frame) {
  return heading(u8"站点无法访问") + line(u8"网址：", shown(notice.url)) +
         line(u8"状态：", shown(notice.status)) + footer(notice.at_utc, frame);
}

std::string back_up_text(const Notice& notice, const NoticeFrame& frame) {
  return heading(u8"站点已恢复") + line(u8"网址：", shown(notice.url)) +
         line(u8"中断：", utf8_from_gbk(down_time_text(notice.down_seconds))) + footer(notice.at_utc, frame);
}

std::string offline_text(const Notice& notice, const NoticeFrame& frame) {
  return heading(u8"本机网络可能中断") +
         u8(u8"本轮所有网址都连不上（域名解析或连接失败），网络恢复前不再逐个通知。\n") +
         (notice.witnesses_silent ? u8(u8"发送通知用的服务器（机器人、邮件服务器）也连不上。\n")
                                  : std::string()) +
         line(u8"状态：", shown(notice.status)) + footer(notice.at_utc, frame);
}

// One line per change held while offline.
std::string held_line(const Notice& held) {
  const std::string url = shown(held.url);
  if (held.kind == Notice::Kind::kBackUp) {
    return u8(u8"· 已恢复：") + url + u8(u8"（中断") + utf8_from_gbk(down_time_text(held.down_seconds)) +
           u8(u8"）\n");
  }
  return u8(u8"· 无法访问：") + url + u8(u8"（") + shown(held.status) + u8(u8"）\n");
}

// The addresses no check reached while offline, the first ones named and the rest counted.
std::string unchecked_text(const std::vector<Text>& urls) {
  std::string text = u8(u8"以下网址在中断期间没能检查，之后如有变化再逐个通知：\n");
  std::size_t listed = 0;
  std::size_t bytes = 0;
  for (; listed < urls.size(); ++listed) {
    const std::string next = u8(u8"· ") + shown(urls[listed]) + "\n";
    if (bytes + next.size() > kUncheckedListLimit) break;
    bytes += next.size();
    text += next;
  }
  if (listed < urls.size()) {
    text += u8(u8"……另有") + std::to_string(urls.size() - listed) + u8(u8"个网址\n");
  }
  return text;
}

std::string network_back_text(const Notice& notice, const NoticeFrame& frame) {
  std::string text = heading(u8"本机网络已恢复");
  if (notice.held.empty()) {
    // Nothing changed only where every address was checked meanwhile.
    if (notice.unchecked.empty()) text += u8(u8"中断期间各网址没有变化。\n");
  } else {
    text += u8(u8"中断期间的变化：\n");
    std::string list;
    std::size_t listed = 0;
    for (; listed < notice.held.size(); ++listed) {
      const std::string next = held_line(notice.held[listed]);
      if (list.size() + next.size() > kHeldListLimit) break;
      list += next;
    }
    text += list;
    if (listed < notice.held.size()) {
      text += u8(u8"……另有") + std::to_string(notice.held.size() - listed) + u8(u8"处变化\n");
    }
  }
  if (!notice.unchecked.empty()) text += unchecked_text(notice.unchecked);
  return text + footer(notice.at_utc, frame);
}

// The addresses that use a certificate: one on the label's line; several one a line, the
// first kCertWarningNamedAddresses (fewer when the list would pass the robots' limit), then
// how many more.
std::string addresses_text(const std::vector<Text>& urls) {
  if (urls.size() == 1) return line(u8"网址：", shown(urls[0]));
  std::string text = u8(u8"网址（") + std::to_string(urls.size()) + u8(u8"个）：\n");
  std::string list;
  std::size_t listed = 0;
  for (; listed < urls.size() && listed < kCertWarningNamedAddresses; ++listed) {
    const std::string next = u8(u8"· ") + shown(urls[listed]) + "\n";
    if (list.size() + next.size() > kHeldListLimit) break;
    list += next;
  }
  text += list;
  if (listed < urls.size()) {
    text += u8(u8"……另有") + std::to_string(urls.size() - listed) + u8(u8"个网址\n");
  }
  return text;
}

}  // namespace

NoticeFrame local_notice_frame() {
  return {computer_name(),
          [](std::int64_t utc) { return format_local_time(static_cast<std::time_t>(utc)); }};
}

std::string notice_text(const Notice& notice, const NoticeFrame& frame) {
  switch (notice.kind) {
    case Notice::Kind::kDown:
      return down_text(notice, frame);
    case Notice::Kind::kBackUp:
      return back_up_text(notice, frame);
    case Notice::Kind::kOffline:
      return offline_text(notice, frame);
    case Notice::Kind::kNetworkBack:
      return network_back_text(notice, frame);
  }
  return {};
}

std::string cert_warning_text(const CertWarning& warning, std::int64_t now_utc,
                              const NoticeFrame& frame) {
  const std::string left = warning.days_left > 0
                               ? u8(u8"剩") + std::to_string(warning.days_left) + u8(u8"天")
                               : u8(u8"不足1天");
  std::string hosts;
  for (const std::string& host : warning.hosts) hosts += (hosts.empty() ? "" : ", ") + host;
  return heading(u8"证书即将过期") + addresses_text(warning.urls) +
         line(u8"主机：", shortened(hosts)) +
         line(u8"到期：", utc_minute_text(warning.not_after_utc) + u8(u8"（") + left + u8(u8"）")) +
         footer(now_utc, frame);
}

std::string robot_test_text(std::int64_t now_utc, const NoticeFrame& frame) {
  return heading(u8"测试消息") + u8(u8"收到这条消息，说明机器人设置正确，报警会发到这里。\n") +
         footer(now_utc, frame);
}

}  // namespace brimlow
