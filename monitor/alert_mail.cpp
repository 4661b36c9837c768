#include "monitor/alert_mail.h"

#include <algorithm>
#include <utility>

#include "mail/alert_message.h"

namespace brimlow {
namespace {

// The connection pumps for the length of one alert only; between alerts it belongs to
// nobody's window.
class PumpDuringAlert {
 public:
  PumpDuringAlert(SmtpConnection& connection, PumpEvents pump) : connection_(connection) {
    connection_.pump = std::move(pump);
  }
  ~PumpDuringAlert() { connection_.pump = {}; }
  PumpDuringAlert(const PumpDuringAlert&) = delete;
  PumpDuringAlert& operator=(const PumpDuringAlert&) = delete;

 private:
  SmtpConnection& connection_;
};

}  // namespace

AlertMailer::AlertMailer(MonitorWindow& runtime, SmtpConnection& connection,
                         MailAccount account)
    : runtime_(runtime), connection_(connection), account_(std::move(account)) {}

void AlertMailer::send_alert(const Text& url, const Text& status) {
  // The window keeps answering while the relay is waited on; closing it ends the program
  // from inside a wait.
  const PumpEvents pump = [this] { runtime_.pump_pending_events(); };
  const PumpDuringAlert pumping(connection_, pump);
  bool connected = false;
  {
    // The password lives only for the login.
    Text password = build_mail_password(account_, pump);
    connection_.tls_mode = account_.tls_mode;
    connected = smtp_connect(connection_, account_.host, account_.port, account_.sender, password);
    std::fill(password.begin(), password.end(), '\0');
  }
  if (!connected) return;
  const Text body = alert_body(account_, url, status);
  const Text to = runtime_.get_control_text(Control::编辑框_邮箱);
  smtp_send_mail(connection_, alert_subject(), body, to, account_.sender, account_.sender,
                 account_.sender, account_.sender);
}

}  // namespace brimlow
