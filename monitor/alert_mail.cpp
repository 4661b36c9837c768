#include "monitor/alert_mail.h"

#include <algorithm>
#include <optional>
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
                         MailAccountSource accounts)
    : runtime_(runtime), connection_(connection), accounts_(std::move(accounts)) {}

AlertMailer::AlertMailer(MonitorWindow& runtime, SmtpConnection& connection,
                         MailAccount account)
    : AlertMailer(runtime, connection, MailAccountSource::fixed(std::move(account))) {}

void AlertMailer::send_alert(const Text& url, const Text& status) {
  // The window keeps answering while the relay is waited on; closing it ends the program
  // from inside a wait.
  const PumpEvents pump = [this] { runtime_.pump_pending_events(); };
  const PumpDuringAlert pumping(connection_, pump);
  // Half an account never sends: a broken file has been reported and nothing goes out.
  std::optional<MailAccount> read = accounts_.account_for_alert();
  if (!read) return;
  const MailAccount& account = *read;
  bool connected = false;
  {
    // The password lives only for the login; the file's copy goes with it.
    MailPassword password = obtain_mail_password(account, pump);
    std::fill(read->password.begin(), read->password.end(), '\0');
    if (!password.ok) {
      accounts_.report_password_failure(password.failure);
      return;
    }
    accounts_.password_succeeded();
    connection_.tls_mode = account.tls_mode;
    connected =
        smtp_connect(connection_, account.host, account.port, account.sender, password.password);
    std::fill(password.password.begin(), password.password.end(), '\0');
  }
  if (!connected) return;
  const Text body = alert_body(account, url, status);
  const Text to = runtime_.get_control_text(Control::编辑框_邮箱);
  smtp_send_mail(connection_, alert_subject(), body, to, account.sender, account.sender,
                 account.sender, account.sender);
}

}  // namespace brimlow
