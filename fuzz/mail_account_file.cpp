// The account file's parser over arbitrary text. Properties: any text gives an account or a
// reason, never both and never a crash; an account has a port in range and exactly one
// secret; and what the set-up tool would write for it reads back as the same account.

#include "fuzz/fuzz_support.h"
#include "mail/mail_account_file.h"

namespace brimlow {
namespace {

bool same_account(const MailAccount& a, const MailAccount& b) {
  return a.host == b.host && a.port == b.port && a.tls_mode == b.tls_mode &&
         a.sender == b.sender && a.password == b.password &&
         a.password_command == b.password_command && a.site_url == b.site_url &&
         a.contact_url == b.contact_url;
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
  FUZZ_CHECK(parsed.account.has_value() == parsed.failure.empty());
  if (!parsed.account) return 0;
  const MailAccount& account = *parsed.account;
  FUZZ_CHECK(account.port >= 1 && account.port <= 65535);
  FUZZ_CHECK(account.password.empty() != account.password_command.empty());
  FUZZ_CHECK(!account.host.empty() && !account.sender.empty());

  const MailAccountParse again = parse_mail_account_file(format_mail_account_file(account), {});
  FUZZ_CHECK(again.account.has_value());
  FUZZ_CHECK(same_account(*again.account, account));
  return 0;
}
