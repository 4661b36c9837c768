// The settings file's readers over arbitrary text. Properties: any text gives an account, a
// reason, or no mail key at all (exactly one of them), never a crash; an account has a port
// in range and exactly one secret; what the set-up tool would write for it reads back as
// the same account; its rewrite of the text keeps the notices' settings as they were; and
// the notices' reader gives thresholds in range, descending and distinct, and robots in
// their fixed order.

#include "fuzz/fuzz_support.h"
#include "mail/mail_account_file.h"
#include "notify/notify_settings.h"

namespace brimlow {
namespace {

bool same_account(const MailAccount& a, const MailAccount& b) {
  return a.host == b.host && a.port == b.port && a.tls_mode == b.tls_mode &&
         a.sender == b.sender && a.password == b.password &&
         a.password_command == b.password_command && a.site_url == b.site_url &&
         a.contact_url == b.contact_url;
}

bool same_notices(const NotifySettings& a, const NotifySettings& b) {
  if (a.robots.size() != b.robots.size()) return false;
  for (std::size_t i = 0; i < a.robots.size(); ++i) {
    if (a.robots[i].kind != b.robots[i].kind || a.robots[i].webhook != b.robots[i].webhook ||
        a.robots[i].secret != b.robots[i].secret) {
      return false;
    }
  }
  return a.robot_keyword == b.robot_keyword && a.notify_recovery == b.notify_recovery &&
         a.mail_per_address == b.mail_per_address && a.cert_warn_days == b.cert_warn_days;
}

void check_notices(const NotifySettings& settings) {
  for (std::size_t i = 0; i < settings.cert_warn_days.size(); ++i) {
    FUZZ_CHECK(settings.cert_warn_days[i] >= 1);
    if (i > 0) FUZZ_CHECK(settings.cert_warn_days[i] < settings.cert_warn_days[i - 1]);
  }
  FUZZ_CHECK(settings.robots.size() <= 3);
  for (std::size_t i = 1; i < settings.robots.size(); ++i) {
    FUZZ_CHECK(settings.robots[i].kind > settings.robots[i - 1].kind);
  }
}

}  // namespace
}  // namespace brimlow

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  using namespace brimlow;
  const std::string text(reinterpret_cast<const char*>(bytes), size);
  MailAccount built_in;
  built_in.site_url = "http://built.in/";
  built_in.contact_url = "http://built.in/contact";
  const MailAccountParse parsed = parse_mail_account_file(text, built_in);
  FUZZ_CHECK(parsed.account.has_value() + !parsed.failure.empty() + parsed.no_mail_keys == 1);
  const NotifySettingsRead notices = parse_notify_settings(text, "f");
  check_notices(notices.settings);
  if (!parsed.account) return 0;
  const MailAccount& account = *parsed.account;
  FUZZ_CHECK(account.port >= 1 && account.port <= 65535);
  FUZZ_CHECK(account.password.empty() != account.password_command.empty());
  FUZZ_CHECK(!account.host.empty() && !account.sender.empty());

  const MailAccountParse again = parse_mail_account_file(format_mail_account_file(account), {});
  FUZZ_CHECK(again.account.has_value());
  FUZZ_CHECK(same_account(*again.account, account));

  const std::string rewritten = settings_file_with_account(text, account);
  const MailAccountParse kept = parse_mail_account_file(rewritten, built_in);
  FUZZ_CHECK(kept.account.has_value());
  FUZZ_CHECK(same_account(*kept.account, account));
  FUZZ_CHECK(same_notices(parse_notify_settings(rewritten, "f").settings, notices.settings));
  return 0;
}
