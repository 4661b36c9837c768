#pragma once
// The numbered failure texts the request routine writes into the caller's status variable.
// Callers compare the texts, never the numbers. There is no 706. The transfer step reports
// its failures in the same terms.

#include "base/text.h"

namespace brimlow {

enum class RequestFailure {
  kServiceUnavailable = 700,
  kBadUrl = 701,
  kSession = 702,         // the transfer machinery could not be set up
  kConnection = 703,      // the peer's address or the proxy was not accepted
  kRequest = 704,         // the method or request line was not accepted
  kTimeouts = 705,
  kCredentials = 707,
  kCookieOption = 708,
  kRedirectOption = 709,
  kHeaders = 710,
  kSend = 711,            // name resolution, connection, TLS handshake or sending
  kNoResponse = 712,      // no complete response header
  kRead = 713,            // the body read failed after a complete header
};

// The GBK text of a failure, such as "711 发送请求失败!".
Text failure_text(RequestFailure failure);

}  // namespace brimlow
