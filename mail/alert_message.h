#pragma once
// The alert mail's subject and HTML card, in GBK, with the account's links put in.

#include "base/text.h"
#include "mail/mail_account.h"

namespace brimlow {

// "站点无法访问 - Brimlow提醒您"
Text alert_subject();

// The HTML card (GBK, CR LF line ends) naming the failing address and the status text,
// both inserted as they are.
Text alert_body(const MailAccount& account, const Text& url, const Text& status);

}  // namespace brimlow
