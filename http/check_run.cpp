#include "http/check_run.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/text_ops.h"
#include "http/body_charset.h"
#include "http/curl_redirect.h"
#include "http/failure_texts.h"
#include "http/pattern_matcher.h"
#include "http/request_headers.h"
#include "http/response_headers.h"
#include "http/url_parts.h"

namespace brimlow {
namespace {

constexpr std::int64_t kDefaultTimeoutMs = 30000;
// The longest phase time-out, as a 32-bit millisecond count holds it; keeps the deadline
// arithmetic far from overflow whatever the caller passes.
constexpr std::int64_t kLongestTimeoutMs = 2147483647;
// The whole request, redirects included, ends after this many phase time-outs, so a peer
// that drips bytes or streams without end cannot hold the monitor for ever.
constexpr int kDeadlinePhases = 4;
constexpr int kMaxRedirects = 10;
// The most body read, kept or not; a longer body fails its read, as a broken connection
// would.
constexpr std::size_t kBodyCap = 64u << 20;

bool transfer_available(bool secure) {
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  if (!info || !info->protocols) return false;
  const std::string_view wanted = secure ? "https" : "http";
  for (const char* const* protocol = info->protocols; *protocol; ++protocol) {
    if (wanted == *protocol) return true;
  }
  return false;
}

bool is_followed_status(long code) {
  return code == 301 || code == 302 || code == 303 || code == 307 || code == 308;
}

// The value of the response's Location header in any letter case, for following it.
Text location_header(const Text& raw_headers) {
  for (const Text& line : split_text(raw_headers, "\r\n")) {
    const std::size_t colon = line.find(':');
    if (colon != Text::npos && equals_ignore_case_ascii(line.substr(0, colon), "Location")) {
      return trim_blanks(line.substr(colon + 1));
    }
  }
  return {};
}

// Moves `request` on to the target of a redirect, the way browsers do: 303 turns every
// method but HEAD into a GET without body, 301 and 302 do so for POST. Credentials go
// only to the peer they were given for. False when the redirect is not to be followed.
bool follow_redirect(const ExchangeResult& result, const std::string& base_url,
                     const std::string& first_origin, const WebRequestArgs& args,
                     bool& secure, ExchangeRequest& request, std::string& next_base) {
  const std::optional<RedirectTarget> target =
      resolve_redirect(base_url, location_header(result.raw_headers));
  if (!target) return false;
  if (secure && !target->secure) return false;  // never from https down to http
  secure = target->secure;
  request.url = target->url;
  request.request_target.clear();
  next_base = target->url;
  const bool same_peer = target->origin == first_origin;
  request.server_user = same_peer ? args.server_user : Text();
  request.server_password = same_peer ? args.server_password : Text();
  const bool to_get = (result.status_code == 303 && request.method != "HEAD") ||
                      ((result.status_code == 301 || result.status_code == 302) &&
                       request.method == "POST");
  if (to_get) {
    request.method = "GET";
    request.body = nullptr;
  }
  return true;
}

// An empty POST or PUT still states its length: servers refuse one that does not.
void state_empty_length(ExchangeRequest& request) {
  const bool no_body = !request.body || request.body->empty();
  request.empty_body_length = no_body && (request.method == "POST" || request.method == "PUT");
}

// The first hop's exchange from the caller's arguments: the address as the wire spells it,
// the method, body, headers, credentials, proxy and the time limits.
// `origin` and `object_name` are the address's parts as they go on the wire.
ExchangeRequest first_exchange(const WebRequestArgs& args, bool secure, const std::string& origin,
                               const std::string& object_name,
                               std::vector<std::string> header_lines) {
  const std::int64_t timeout_ms =
      args.timeout_seconds >= 1
          ? std::min(static_cast<std::int64_t>(args.timeout_seconds) * 1000, kLongestTimeoutMs)
          : kDefaultTimeoutMs;
  ExchangeRequest request;
  request.url = origin + "/";
  // A plain-HTTP request through a proxy names the whole address on its request line.
  request.request_target =
      args.proxy.empty() || secure ? object_name : origin + object_name;
  request.method = method_name(args.method_index);
  request.body = &args.request_body;
  request.header_lines = std::move(header_lines);
  request.server_user = args.server_user;
  request.server_password = args.server_password;
  request.proxy = args.proxy;
  request.proxy_user = args.proxy_user;
  request.proxy_password = args.proxy_password;
  request.ca_file = args.test_ca_file;
  request.body_cap = kBodyCap;
  request.keep_body = !args.discard_body;
  request.capture_certificate = args.details_out != nullptr;
  request.phase_timeout = std::chrono::milliseconds(timeout_ms);
  request.deadline = Clock::now() + std::chrono::milliseconds(timeout_ms * kDeadlinePhases);
  return request;
}

// What the hop just made tells about the check: its certificate beside the earlier hops'
// (an apex that redirects has its own, which ends on its own day), and whether no peer was
// reached (only the first hop can say so: later ones follow an answer).
void note_details(const WebRequestArgs& args, const ExchangeResult& result, int redirects) {
  if (!args.details_out) return;
  if (result.certificate) args.details_out->certificates.push_back(*result.certificate);
  args.details_out->peer_unreached = redirects == 0 && result.peer_unreached;
}

// Hands the final response to the caller's outputs (status, headers, cookies, Location,
// body bytes) and returns the body text after the charset step.
Text report_response(const WebRequestArgs& args, const ExchangeResult& result) {
  // A body read that ended early (peer gone, silent, past the cap or the deadline) is a
  // failed read, reported only until the status line replaces it.
  if (result.failure == RequestFailure::kRead && args.status_out) {
    *args.status_out = failure_text(RequestFailure::kRead);
  }
  if (args.headers_out) *args.headers_out = result.raw_headers;
  parse_response_headers(result.raw_headers, args.auto_merge_cookies,
                         {args.status_out, args.cookies_out, args.location_out, args.cookies_in});
  if (args.discard_body) return Text();
  if (args.body_bytes_out) *args.body_bytes_out = result.body;
  Text body_text = text_from_bytes(result.body);
  PatternMatcher matcher;  // the call's one matcher, for the charset step
  decode_body(result.body, body_text, matcher);
  return body_text;
}

}  // namespace

CheckRun::CheckRun(const WebRequestArgs& args) : args_(args) {
  if (args.details_out) *args.details_out = CheckDetails();
  const std::optional<UrlParts> parts = crack_url(args.url);
  if (!transfer_available(parts && parts->secure)) {
    fail(RequestFailure::kServiceUnavailable);
    return;
  }
  if (!parts) {
    fail(RequestFailure::kBadUrl);
    return;
  }

  const Text cookies_in = args.cookies_in ? *args.cookies_in : Text();
  std::optional<std::vector<std::string>> lines =
      header_lines(build_header_block(args.extra_headers, args.method_index, cookies_in));
  if (!lines) {
    fail(RequestFailure::kHeaders);
    return;
  }

  const std::string origin = origin_of(*parts);
  const std::string object_name = wire_object_name(parts->object_name);
  secure_ = parts->secure;
  request_ = first_exchange(args, secure_, origin, object_name, std::move(*lines));
  base_url_ = origin + object_name;
  first_origin_ = url_origin(base_url_);
  state_empty_length(request_);
}

void CheckRun::fail(RequestFailure failure) {
  if (args_.status_out) *args_.status_out = failure_text(failure);
  finished_ = true;
}

void CheckRun::report(const ExchangeResult& result) {
  body_ = report_response(args_, result);
  finished_ = true;
}

void CheckRun::take(const ExchangeResult& result) {
  note_details(args_, result, redirects_);
  if (!result.header_complete) {
    // Redirects are followed within the receive step: once a first response is in, a hop
    // that fails in any way (refused, unknown name, TLS) is a response that never came.
    if (redirects_ > 0) {
      fail(RequestFailure::kNoResponse);
      return;
    }
    return fail(result.failure.value_or(RequestFailure::kNoResponse));
  }
  if (args_.no_redirect || redirects_ >= kMaxRedirects || result.failure.has_value() ||
      !is_followed_status(result.status_code)) {
    return report(result);
  }
  std::string next_base;
  if (!follow_redirect(result, base_url_, first_origin_, args_, secure_, request_, next_base)) {
    return report(result);
  }
  base_url_ = next_base;
  ++redirects_;
  state_empty_length(request_);
}

}  // namespace brimlow
