#pragma once
// The alert mail's subject and HTML card, in GBK, with the account's links put in. The
// notices (notice_message.h) use the same card.

#include <string_view>

#include "base/text.h"
#include "mail/mail_account.h"

namespace brimlow {

// "站点无法访问 - Brimlow提醒您"
Text alert_subject();

// The HTML card (GBK, CR LF line ends) naming the failing address and the status text,
// both inserted as they are.
Text alert_body(const MailAccount& account, const Text& url, const Text& status);

// The card around one box: `intro` is the line above it, `box` (GBK) goes in as it is.
Text message_card(const MailAccount& account, std::u16string_view intro, const Text& box);

}  // namespace brimlow
