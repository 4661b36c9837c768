#pragma once
// One request and its response over libcurl's multi interface, on the calling thread. The
// wait is cut into short slices with the pump run between them, so the window stays
// responsive however slow the peer. Redirects are not followed here: the request routine
// decides about each one.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "base/pump_events.h"
#include "base/text.h"
#include "http/failure_texts.h"
#include "http/web_request.h"

namespace brimlow {

using Clock = std::chrono::steady_clock;

struct ExchangeRequest {
  std::string url;             // absolute URL of the peer
  std::string request_target;  // sent as written on the request line; empty: from `url`
  Text method;
  const Text* body = nullptr;  // sent unchanged when non-empty
  bool empty_body_length = false;  // state "Content-Length: 0" although no body goes
  std::vector<std::string> header_lines;
  Text server_user, server_password;  // basic credentials; sent only when both are non-empty
  Text proxy;                         // host:port; empty means no proxy at all
  Text proxy_user, proxy_password;
  Text ca_file;                   // test-only trust anchor
  std::chrono::milliseconds phase_timeout{30000};
  Clock::time_point deadline;  // the whole request, over every redirect
  std::size_t body_cap = 0;  // past this many body bytes the read fails
  bool keep_body = true;     // false: body bytes are counted against the cap, not kept
  bool capture_certificate = false;  // HTTPS: read the server's certificate in the handshake
};

struct ExchangeResult {
  std::optional<RequestFailure> failure;  // empty: the exchange went through
  bool header_complete = false;
  long status_code = 0;
  Text raw_headers;  // final response only, CR LF line ends, empty line last
  Bytes body;  // empty unless the request keeps the body
  // The name lookup or the TCP connect failed or ran out of time: no peer was reached.
  bool peer_unreached = false;
  // With `capture_certificate`: the certificate of a connection that was set up (so its
  // chain and name were accepted), with the URL's host.
  std::optional<PeerCertificate> certificate;
};

ExchangeResult run_exchange(const ExchangeRequest& request, const PumpEvents& pump);

}  // namespace brimlow
