#pragma once
// The mail's notices beside the alert: "back up" when an address that alerted answers
// again, and a certificate that is about to expire. Subjects and HTML cards in GBK, in the
// alert's card (alert_message.h), sent like the alert.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/text.h"
#include "mail/mail_account.h"

namespace brimlow {

// "站点已恢复 - Brimlow提醒您"
Text recovery_subject();
// The card naming the address and how long it was down.
Text recovery_body(const MailAccount& account, const Text& url, std::int64_t down_seconds);

// "证书即将过期 - Brimlow提醒您"
Text cert_warning_subject();
// A certificate warning names this many of the addresses that use the certificate, then
// counts the rest.
inline constexpr std::size_t kCertWarningNamedAddresses = 10;
// The card naming the addresses that use the certificate (one a line, the first
// kCertWarningNamedAddresses, then how many more), the hosts it was presented for, its last
// minute in UTC and the whole days left.
Text cert_warning_body(const MailAccount& account, const std::vector<Text>& urls,
                       const std::vector<std::string>& hosts, std::int64_t not_after_utc,
                       int days_left);

// How long, in GBK: "2小时5分", "1天3分", "45秒" (seconds only under a minute).
Text down_time_text(std::int64_t seconds);

// A UTC moment to the minute: "2026-12-20 08:00 UTC".
std::string utc_minute_text(std::int64_t utc_seconds);

}  // namespace brimlow
