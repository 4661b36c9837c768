#pragma once
// The notices beside the alert mail, decided from each counted check: the robots' "down",
// "back up" and offline messages, the mail by the user's choice (the shared counter's alert
// as always, or one per address, and "back up" mails), and certificate expiry warnings by
// mail and robot, one per certificate at the end of a pass. The settings are asked for at
// every check (notify/settings_cache.h reads the file again only when it changed), so a
// changed file takes effect without a restart.

#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>
#include <vector>

#include "monitor/check_events.h"
#include "notify/address_watch.h"
#include "notify/alert_log.h"
#include "notify/cert_expiry.h"
#include "notify/cert_expiry_memory.h"
#include "notify/notice_texts.h"
#include "notify/notify_settings.h"
#include "notify/robots.h"

namespace brimlow {

// The mails a notice may send; the product's go through AlertMailer.
struct NoticeMail {
  std::function<void(const Text& url, const Text& status)> alert;
  std::function<void(const Text& url, std::int64_t down_seconds)> recovery;
  std::function<void(const CertWarning& warning)> cert_warning;
  // A mail handed over above is still on its way out (the product's go out on a thread of
  // their own); none: every mail is out when its call returns.
  std::function<bool()> still_sending;
};

class Notices : public CheckEvents {
 public:
  using SettingsSource = std::function<NotifySettingsRead()>;

  using UtcNow = std::function<std::int64_t()>;  // seconds since 1970 UTC

  // Whether the notices' own hosts answer (notify/witnesses.h), asked with the robots in
  // force when a whole pass reached no site. None: no witness, "maybe offline" as ever.
  using Witnesses =
      std::function<WitnessAnswer(const std::vector<RobotTarget>& robots,
                                  const std::stop_token& stop)>;

  // `cert_state_path`: the expiry warnings' state file (user_cert_state_file()); empty:
  // their memory lives in this process only. `stop`: the program is closing, so the
  // witnesses' connects give up at once.
  Notices(SettingsSource settings, NoticeMail mail, Robots& robots, AlertLog log,
          NoticeFrame frame, UtcNow utc_now, Witnesses witnesses = {},
          std::string cert_state_path = {}, std::stop_token stop = {});

  void check_counted(const CountedCheck& check) override;
  void pass_counted() override;
  void pass_abandoned() override;
  bool still_telling() const override;
  // Has the robots look at what is due now (tests whose clock jumps).
  void between_checks();

 private:
  // The settings now; a problem in them is logged once until it changes.
  NotifySettings settings_now();
  void tell_robots(const std::vector<Notice>& notices);

  SettingsSource settings_;
  NoticeMail mail_;
  Robots& robots_;
  AlertLog log_;
  NoticeFrame frame_;
  UtcNow utc_now_;
  Witnesses witnesses_;
  std::stop_token stop_;
  std::string problem_logged_;
  AddressWatch addresses_;
  MailWatch mail_watch_;
  CertExpiryMemory certificates_;
};

}  // namespace brimlow
