#pragma once
// How the mail exchange is protected: a build-time choice of the mail account.

namespace brimlow {

enum class SmtpTlsMode {
  kOff,       // plain text throughout, the password included
  kStartTls,  // plain greeting and EHLO, then STARTTLS; never goes on in plain text
  kTls,       // TLS from the first byte (the usual port 465)
};

// The mode's name as the account file and the build option spell it.
inline const char* smtp_tls_mode_name(SmtpTlsMode mode) {
  switch (mode) {
    case SmtpTlsMode::kStartTls:
      return "starttls";
    case SmtpTlsMode::kTls:
      return "tls";
    case SmtpTlsMode::kOff:
      break;
  }
  return "off";
}

}  // namespace brimlow
