// Brimlow's entry point: starts wx, builds the window runtime, the program-wide state and
// the main window's handlers, and hands over to program_start.

#include <wx/app.h>
#include <wx/init.h>

#include <algorithm>
#include <chrono>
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
#include "monitor/check_driver.h"
#include "monitor/mail_outbox.h"
#include "monitor/monitor_engine.h"
#include "monitor/monitor_model.h"
#include "monitor/notices.h"
#include "notify/alert_log.h"
#include "notify/cert_state_file.h"
#include "notify/notice_texts.h"
#include "notify/robots.h"
#include "notify/settings_cache.h"
#include "notify/witnesses.h"
#include "platform/process.h"
#include "platform/tls_trust.h"
#include "shell/engine_view.h"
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

// How long closing waits for the engine and the mail in progress to give up.
constexpr std::chrono::milliseconds kStopGrace{200};

int run_program() {
  brimlow::WxRuntime runtime;
  brimlow::ProgramState state;
  // What the engine watches and how; the window's handlers keep it as the user changes it.
  brimlow::MonitorModel model;
  // One mail connection for the whole process: an alert leaves it open, the next alert
  // or the exit clean-up ends it with QUIT.
  brimlow::SmtpConnection mail_connection;
  // The account file, when there is one, replaces the built-in account; it is read at
  // every alert. Each alert's outcome goes to the log (a program started from a menu has no
  // standard error); what is wrong with the file also goes to standard error once per
  // change. The recipient is the mailbox as typed when the mail goes.
  brimlow::AlertMailer mailer(
      [&model] { return model.settings().mailbox; }, mail_connection,
      brimlow::MailAccountSource(brimlow::built_in_mail_account(),
                                 brimlow::mail_account_file_places(),
                                 [](const std::string& message) {
                                   std::cerr << "brimlow: " << message << std::endl;
                                 }),
      brimlow::AlertLog::in_user_state_folder());
  // The mails go out one after another on their own thread: a slow relay never holds a
  // check, nor the window.
  brimlow::MailOutbox outbox;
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
  // Asked to stop when the window goes: what the engine's notices wait on gives up.
  std::stop_source closing;
  brimlow::Notices notices(
      [&notice_settings] { return notice_settings.current(); },
      {[&mailer, &outbox](const brimlow::Text& url, const brimlow::Text& status) {
         outbox.post([&mailer, url, status](std::stop_token stop) {
           mailer.send_alert(url, status, stop);
         });
       },
       [&mailer, &outbox](const brimlow::Text& url, std::int64_t down_seconds) {
         outbox.post([&mailer, url, down_seconds](std::stop_token stop) {
           mailer.send_recovery(url, down_seconds, stop);
         });
       },
       [&mailer, &outbox](const brimlow::CertWarning& warning) {
         outbox.post([&mailer, warning](std::stop_token stop) {
           mailer.send_cert_warning(warning, stop);
         });
       },
       [&outbox] { return outbox.mail_on_its_way(); }},
      robots, brimlow::AlertLog::in_user_state_folder(), brimlow::local_notice_frame(),
      [] { return brimlow::Robots::unix_ms_now() / 1000; },
      witnesses, brimlow::user_cert_state_file(), closing.get_token());
  brimlow::EngineView view(runtime);
  // The engine's thread starts here and waits for the first timer event. The settings file
  // (read at most once a second by the cache) says how many checks may run at once.
  brimlow::MonitorEngine engine(model, brimlow::network_checks(), notices, view,
                                [&notice_settings] {
                                  return notice_settings.current().settings.parallel_checks;
                                });
  // Whether the mail thread gave up in time at the exit: only then is the connection free
  // for its polite QUIT.
  bool mail_stopped = false;
  brimlow::MainWindowHandlers handlers(
      runtime, state, model,
      {[&engine] { engine.timer_fired(); }, [&engine] { engine.wake(); },
       [&engine, &outbox, &mail_stopped, &closing] {
         const auto began = std::chrono::steady_clock::now();
         closing.request_stop();
         engine.stop(kStopGrace);
         const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now() - began);
         mail_stopped = outbox.stop(std::max(std::chrono::milliseconds(0), kStopGrace - spent));
       }},
      [&mailer, &outbox](brimlow::MainWindowHandlers::AccountAnswer answer) {
        outbox.post([&mailer, answer](std::stop_token stop) { answer(mailer.check_account(stop)); },
                    brimlow::MailOutbox::Kind::kOther);
      });
  runtime.attach_handlers(handlers);
  // The exit drops a connection the relay does not answer: it never waits on the relay, nor
  // on a robot (what they still had waiting goes to the log).
  return brimlow::program_start(runtime, state, [&mail_connection, &robots, &mail_stopped] {
    robots.log_waiting_at_exit();
    if (mail_stopped) brimlow::smtp_close_at_exit(mail_connection);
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
