/*
 * Resolves redirect Location values against the URL they came from, and gives the origin or host
 * of an absolute URL, all through libcurl's URL parser. Each call parses into a fresh CURLU handle
 * that UrlHandle frees on every return path; get_part reads one component, and origin_of joins
 * three of them. Any parse or read failure becomes nullopt or an empty string.
 */
#include "http/curl_redirect.h"

#include <curl/curl.h>

#include <memory>

#include "base/text_ops.h"
#include "http/url_parts.h"

namespace brimlow {
namespace {

struct UrlCleanup {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlCleanup>;

// Frees curl's allocated copy after taking it. A failed read and a missing part both give an empty
// string, so callers treat empty as absent.
std::string get_part(CURLU* url, CURLUPart part, unsigned int flags = 0) {
  char* value = nullptr;
  if (curl_url_get(url, part, &value, flags) != CURLUE_OK || !value) return {};
  std::string out = value;
  curl_free(value);
  return out;
}

std::string origin_of(CURLU* url) {
  const std::string scheme = get_part(url, CURLUPART_SCHEME);
  const std::string host = get_part(url, CURLUPART_HOST);
  const std::string port = get_part(url, CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (scheme.empty() || host.empty()) return {};
  return to_lower_ascii(scheme) + "://" + to_lower_ascii(host) + ":" + port;
}

}  // namespace

std::optional<RedirectTarget> resolve_redirect(const std::string& base_url, const Text& location) {
  const Text trimmed = trim_blanks(location);
  if (trimmed.empty()) return std::nullopt;
  UrlHandle url(curl_url());
  // The base goes in first so that setting a relative Location below resolves against it instead
  // of standing alone.
  if (!url || curl_url_set(url.get(), CURLUPART_URL, base_url.c_str(), 0) != CURLUE_OK) {
    return std::nullopt;
  }
  // Encoding first lets the parse below accept a Location with blanks or 8-bit bytes rather than
  // fail on it.
  const std::string encoded = percent_encode_raw_bytes(trimmed);
  if (curl_url_set(url.get(), CURLUPART_URL, encoded.c_str(), 0) != CURLUE_OK) {
    return std::nullopt;
  }
  const std::string scheme = to_lower_ascii(get_part(url.get(), CURLUPART_SCHEME));
  // The scheme is lower-cased before the test, so "HTTPS" passes.
  if (scheme != "http" && scheme != "https") return std::nullopt;
  RedirectTarget target;
  target.url = get_part(url.get(), CURLUPART_URL);
  target.secure = scheme == "https";
  target.origin = origin_of(url.get());
  if (target.url.empty() || target.origin.empty()) return std::nullopt;
  return target;
}

namespace {

UrlHandle parsed(const std::string& url_text) {
  UrlHandle url(curl_url());
  // A parse failure also yields a null handle, so callers see one outcome for both allocation and
  // parse failure.
  if (url && curl_url_set(url.get(), CURLUPART_URL, url_text.c_str(), 0) != CURLUE_OK) url.reset();
  return url;
}

}  // namespace

std::string url_origin(const std::string& url_text) {
  const UrlHandle url = parsed(url_text);
  return url ? origin_of(url.get()) : std::string();
}

std::string url_host(const std::string& url_text) {
  const UrlHandle url = parsed(url_text);
  return url ? to_lower_ascii(get_part(url.get(), CURLUPART_HOST)) : std::string();
}

}  // namespace brimlow
