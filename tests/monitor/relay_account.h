#pragma once
// The mail account the alert tests send through: a relay on 127.0.0.1 at `port`, its
// password held as the built-in account holds it (enciphered with its key).

#include "mail/credential.h"
#include "mail/mail_account.h"

namespace brimlow::testing_support {

inline MailAccount relay_account(int port, const Text& sender, const Text& password) {
  MailAccount account;
  account.host = "127.0.0.1";
  account.port = port;
  account.sender = sender;
  account.key_source = "brimlow.test";
  account.xor_constant = 77;
  account.credential = make_stored_credential(password, account.key_source, account.xor_constant);
  account.site_url = "http://site.test/";
  account.contact_url = "http://site.test/contact";
  return account;
}

}  // namespace brimlow::testing_support
