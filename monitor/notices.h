#pragma once
// The notices beside the alert mail, decided from each counted check: the robots' "down",
// "back up" and offline messages, the mail by the user's choice (the shared counter's alert
// as always, or one per address, and "back up" mails), and certificate expiry warnings by
// mail and robot. The settings are asked for at every check (notify/settings_cache.h reads
// the file again only when it changed), so a changed file takes effect without a restart.

#include <cstdint>
#include <functional>
#include <string>

#include "base/pump_events.h"
#include "monitor/check_events.h"
#include "notify/address_watch.h"
#include "notify/alert_log.h"
#include "notify/cert_expiry.h"
#include "notify/notice_texts.h"
#include "notify/notify_settings.h"
#include "notify/robots.h"

namespace brimlow {

// The mails a notice may send; the product's go through AlertMailer.
struct NoticeMail {
  std::function<void(const Text& url, const Text& status)> alert;
  std::function<void(const Text& url, std::int64_t down_seconds)> recovery;
  std::function<void(const Text& url, const std::string& host, std::int64_t not_after_utc,
                     int days_left)>
      cert_warning;
};

class Notices : public CheckEvents {
 public:
  using SettingsSource = std::function<NotifySettingsRead()>;

  using UtcNow = std::function<std::int64_t()>;  // seconds since 1970 UTC

  Notices(SettingsSource settings, NoticeMail mail, Robots& robots, AlertLog log,
          PumpEvents pump, NoticeFrame frame, UtcNow utc_now);

  void check_counted(const CountedCheck& check) override;
  void pass_counted() override;
  void pass_abandoned() override;
  void between_checks() override;

 private:
  // The settings now; a problem in them is logged once until it changes.
  NotifySettings settings_now();
  void tell_robots(const std::vector<Notice>& notices);

  SettingsSource settings_;
  NoticeMail mail_;
  Robots& robots_;
  AlertLog log_;
  PumpEvents pump_;
  NoticeFrame frame_;
  UtcNow utc_now_;
  std::string problem_logged_;
  AddressWatch addresses_;
  MailWatch mail_watch_;
  CertExpiryWatch certificates_;
};

}  // namespace brimlow
