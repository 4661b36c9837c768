#pragma once
// One request and its response over libcurl's multi interface, as a transfer that a multi
// handle drives: several exchanges may share one handle, each on its own fresh connection
// with its own clocks. Redirects are not followed here: the request routine decides about
// each one.

#include <curl/curl.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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

struct TransferState;

// One exchange in flight. Made, it is configured and in the given multi handle (or already
// done, when the handle is missing or an option was refused); whoever drives that handle
// tells it when curl finished it and lets it cut itself on its clocks.
class Exchange {
 public:
  Exchange(const ExchangeRequest& request, CURLM* multi);
  ~Exchange();  // leaves the multi handle; a name lookup in flight is never waited for
  Exchange(const Exchange&) = delete;
  Exchange& operator=(const Exchange&) = delete;

  bool done() const { return done_; }
  // curl reports the transfer over, ending with `code`.
  void complete(CURLcode code);
  // The multi handle failed: ends it by the phase it reached.
  void abandon();
  // Ends it as a time-out when the whole deadline passed, its peer fell silent for a phase
  // time-out, or `stopping` (a stop request ends it as a time-out in its phase would).
  void cut_if_due(Clock::time_point now, bool stopping);
  // Bytes arrived on its connection, whether or not they reached a callback yet.
  void saw_traffic();
  // The next time its clocks may end it.
  Clock::time_point next_due() const;
  // Its one connection's socket once that stands, to watch for bytes that reach no callback;
  // CURL_SOCKET_BAD when there is none or more than one was opened.
  curl_socket_t watched_socket() const;
  // After done(): the outcome, with the response code and what was learned of the peer.
  ExchangeResult finish();

 private:
  void end(std::optional<RequestFailure> failure, CURLcode how);

  CURLM* multi_;
  std::string url_;
  std::chrono::milliseconds phase_timeout_;
  Clock::time_point deadline_;
  ExchangeResult result_;
  std::unique_ptr<TransferState> state_;
  std::unique_ptr<curl_slist, void (*)(curl_slist*)> headers_;
  std::unique_ptr<CURL, void (*)(CURL*)> easy_;
  bool attached_ = false;
  bool done_ = false;
  CURLcode ended_ = CURLE_OK;  // as curl would say it; our own cuts are its time-out
};

}  // namespace brimlow
