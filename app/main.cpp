// Brimlow's entry point: starts wx, builds the window runtime, the program-wide state and
// the main window's handlers, and hands over to program_start.

#include <wx/app.h>
#include <wx/init.h>

#include <cstdint>
#include <iostream>
#include <stop_token>
#include <string>
#include <vector>

#include "base/program_state.h"
#include "http/web_request.h"
#include "mail/mail_account.h"
#include "mail/mail_account_file.h"
#include "mail/smtp_client.h"
#include "monitor/alert_mail.h"
#include "monitor/monitor_loop.h"
#include "monitor/notices.h"
#include "notify/alert_log.h"
#include "notify/cert_state_file.h"
#include "notify/notice_texts.h"
#include "notify/robots.h"
#include "notify/settings_cache.h"
#include "notify/witnesses.h"
#include "platform/process.h"
#include "platform/tls_trust.h"
#include "shell/main_window_handlers.h"
#include "shell/program_start.h"
#include "shell/wx_runtime.h"

namespace {

// The program takes no command line (its only setting is the mail account file), so wx's
// default start-up (which parses the command line) is left out.
class BrimlowApp : public wxApp {
 public:
  bool OnInit() override { return true; }
};

int run_program() {
  brimlow::WxRuntime runtime;
  brimlow::ProgramState state;
  // One mail connection for the whole process: an alert leaves it open, the next alert
  // or the exit clean-up ends it with QUIT.
  brimlow::SmtpConnection mail_connection;
  // The account file, when there is one, replaces the built-in account; it is read at
  // every alert. Each alert's outcome goes to the log (a program started from a menu has no
  // standard error); what is wrong with the file also goes to standard error once per
  // change.
  brimlow::AlertMailer mailer(
      runtime, mail_connection,
      brimlow::MailAccountSource(brimlow::built_in_mail_account(),
                                 brimlow::mail_account_file_places(),
                                 [](const std::string& message) {
                                   std::cerr << "brimlow: " << message << std::endl;
                                 }),
      brimlow::AlertLog::in_user_state_folder());
  // The robots and the mail's choices come from the same settings file, read again within
  // a second of a change; without their keys everything stays as the mail alone did.
  brimlow::Robots robots(brimlow::robot_post_over_https(),
                         brimlow::AlertLog::in_user_state_folder());
  // When a whole pass reaches no site, the robots' hosts and the mail relay (from the
  // account in force, its problems already reported by the mailer) say whether this
  // computer is online.
  brimlow::MailAccountSource relay_accounts(brimlow::built_in_mail_account(),
                                            brimlow::mail_account_file_places(),
                                            [](const std::string&) {});
  const auto witnesses = [&relay_accounts](const std::vector<brimlow::RobotTarget>& targets,
                                           const std::stop_token& stop) {
    std::vector<brimlow::WitnessHost> hosts = brimlow::robot_witness_hosts(targets);
    if (const auto account = relay_accounts.account_for_alert().account) {
      hosts.push_back({account->host, account->port});
    }
    return brimlow::ask_witnesses(hosts, stop);
  };
  brimlow::NotifySettingsCache notice_settings(brimlow::mail_account_file_places());
  brimlow::Notices notices(
      [&notice_settings] { return notice_settings.current(); },
      {[&mailer](const brimlow::Text& url, const brimlow::Text& status) {
         mailer.send_alert(url, status);
       },
       [&mailer](const brimlow::Text& url, std::int64_t down_seconds) {
         mailer.send_recovery(url, down_seconds);
       },
       [&mailer](const brimlow::CertWarning& warning) { mailer.send_cert_warning(warning); }},
      robots, brimlow::AlertLog::in_user_state_folder(), brimlow::local_notice_frame(), [] { return brimlow::Robots::unix_ms_now() / 1000; },
      witnesses, brimlow::user_cert_state_file());
  brimlow::MonitorLoop monitor(runtime, state, &brimlow::web_request, notices);
  brimlow::MainWindowHandlers handlers(
      runtime, state, [&monitor] { monitor.timer_fired(); },
      [&mailer] { return mailer.check_account(); });
  runtime.attach_handlers(handlers);
  // The exit drops a connection the relay does not answer: it never waits on the relay, nor
  // on a robot (what they still had waiting goes to the log).
  return brimlow::program_start(runtime, state, [&mail_connection, &robots] {
    robots.log_waiting_at_exit();
    brimlow::smtp_close_at_exit(mail_connection);
  });
}

}  // namespace

int main(int argc, char** argv) {
  brimlow::start_tls_library();  // before anything reads an OpenSSL configuration file
  brimlow::ignore_write_failure_signals();
  const brimlow::TransferLibrary transfers;  // set up once, before any thread or request
  wxApp::SetInstance(new BrimlowApp);
  if (!wxEntryStart(argc, argv)) {
    // wx queues its own reason for a window that never comes, so say it here: otherwise a
    // start without a usable display (or one the X server dropped) ends with no word at all.
    std::cerr << "brimlow: the window system could not be started (no usable display)"
              << std::endl;
    return 1;
  }
  int exit_code = 1;
  if (wxTheApp->CallOnInit()) exit_code = run_program();
  wxEntryCleanup();
  return exit_code;
}
