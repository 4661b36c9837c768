#pragma once
// How the mail exchange is protected: a build-time choice of the mail account.

namespace brimlow {

enum class SmtpTlsMode {
  kOff,       // plain text throughout, the password included
  kStartTls,  // plain greeting and EHLO, then STARTTLS; never goes on in plain text
  kTls,       // TLS from the first byte (the usual port 465)
};

}  // namespace brimlow
