#include "monitor/notices.h"

#include <utility>

#include "monitor/check_events.h"

namespace brimlow {

Notices::Notices(SettingsSource settings, NoticeMail mail, Robots& robots, AlertLog log,
                 NoticeFrame frame, UtcNow utc_now, Witnesses witnesses,
                 std::string cert_state_path, std::stop_token stop)
    : settings_(std::move(settings)),
      mail_(std::move(mail)),
      robots_(robots),
      log_(std::move(log)),
      frame_(std::move(frame)),
      utc_now_(std::move(utc_now)),
      witnesses_(std::move(witnesses)),
      stop_(std::move(stop)),
      certificates_(std::move(cert_state_path), log_) {}

NotifySettings Notices::settings_now() {
  NotifySettingsRead read = settings_();
  if (read.problem != problem_logged_) {
    // Each distinct problem once: the settings come at every check.
    if (!read.problem.empty()) log_.settings_problem(read.problem);
    problem_logged_ = read.problem;
  }
  robots_.set_targets(read.settings.robots, read.settings.robot_keyword);
  return std::move(read.settings);
}

void Notices::tell_robots(const std::vector<Notice>& notices) {
  for (const Notice& notice : notices) robots_.say(notice_text(notice, frame_));
}

void Notices::check_counted(const CountedCheck& check) {
  const NotifySettings settings = settings_now();
  const std::int64_t now = utc_now_();
  CheckSeen seen;
  seen.row_id = check.row_id;
  seen.url = check.url;
  seen.status = check.status;
  seen.passed = check.status == kStatusOk;
  seen.peer_unreached = check.details.peer_unreached;
  seen.at_utc = now;

  const MailDecision mail = mail_watch_.check_done(seen, check.shared_alert,
                                                   settings.mail_per_address,
                                                   settings.notify_recovery);
  // The robots first: their messages are short, the mail may wait on a slow relay.
  tell_robots(addresses_.check_done(seen));
  certificates_.check_done(check.row_id, check.url, check.details.certificates);
  if (mail.alert && mail_.alert) mail_.alert(check.url, check.status);
  if (mail.recovery && mail_.recovery) mail_.recovery(check.url, mail.down_seconds);
}

void Notices::pass_counted() {
  const NotifySettings settings = settings_now();
  mail_watch_.pass_done();
  tell_robots(addresses_.pass_done([&] {
    // Only the robots are told of an outage this computer may have: without one, a
    // connect would decide nothing anyone hears.
    if (!witnesses_ || settings.robots.empty()) return WitnessAnswer::kNoWitness;
    return witnesses_(settings.robots, stop_);
  }));
  // Once the pass is over every address that uses a certificate is known.
  const std::int64_t now = utc_now_();
  for (const CertWarning& warning : certificates_.pass_done(now, settings.cert_warn_days)) {
    robots_.say(cert_warning_text(warning, now, frame_));
    if (mail_.cert_warning) mail_.cert_warning(warning);
  }
}

void Notices::pass_abandoned() {
  addresses_.pass_abandoned();
  certificates_.pass_abandoned();
}

bool Notices::still_telling() const { return mail_.still_sending && mail_.still_sending(); }

void Notices::between_checks() { robots_.deliver_due(); }

}  // namespace brimlow
