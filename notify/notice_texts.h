#pragma once
// The chat robots' messages: short plain UTF-8 texts in Chinese saying what happened, the
// address, the status text, the local time and which computer sent them. Pure: the caller
// gives the computer's name and the way a moment becomes local time, so a test sees exact
// texts; local_notice_frame() gives this computer's. A message stays within what every robot
// takes (WeCom: 2048 bytes): long addresses are cut, a long list of changes is counted.

#include <cstdint>
#include <functional>
#include <string>

#include "notify/address_watch.h"
#include "notify/cert_expiry.h"

namespace brimlow {

struct NoticeFrame {
  std::string computer_name;  // UTF-8
  // Seconds since 1970 UTC as local time, "2026-12-13 16:57:37 +0800".
  std::function<std::string(std::int64_t)> local_time;
};

// This computer's name and the local clock.
NoticeFrame local_notice_frame();

// The message of one notice of the address watch.
std::string notice_text(const Notice& notice, const NoticeFrame& frame);

// A certificate about to expire; `now_utc` is when the check saw it.
std::string cert_warning_text(const CertWarning& warning, std::int64_t now_utc,
                              const NoticeFrame& frame);

// The message `--test-robots` sends.
std::string robot_test_text(std::int64_t now_utc, const NoticeFrame& frame);

}  // namespace brimlow
