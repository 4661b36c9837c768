/*
 * Breaks an http or https address into a secure flag, host, port and object name, and turns those
 * parts back into request-line and origin strings. crack_url rejects control bytes and other
 * schemes, strips the scheme and user information, and passes the authority to split_host_port.
 * split_host_port checks the host bytes and parses the port or picks the default from
 * parts.secure, so secure must be set before that call. wire_object_name and
 * percent_encode_raw_bytes prepare the object name for sending, and origin_of rebuilds scheme,
 * bracketed host and explicit port.
 */
#include "http/url_parts.h"

#include <algorithm>

#include "base/codepage.h"
#include "base/text_ops.h"

namespace brimlow {
namespace {

constexpr int kHttpPort = 80;
constexpr int kHttpsPort = 443;

bool has_control_character(const Text& text) {
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return true;
  }
  return false;
}

// Bytes from 0x80 up are accepted, so hosts written in GBK pass through.
bool is_host_character(unsigned char byte) {
  return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
         (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' ||
         byte >= 0x80;
}

bool is_ipv6_character(unsigned char byte) {
  return (byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'f') ||
         (byte >= 'A' && byte <= 'F') || byte == ':' || byte == '.';
}

// Five digits at most keeps the sum within int. Leading zeros are fine ("00080" is 80), while "0"
// and "65536" fail the range check.
std::optional<int> parse_port(const Text& digits) {
  if (digits.empty() || digits.size() > 5) return std::nullopt;
  int port = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    port = port * 10 + (c - '0');
  }
  if (port < 1 || port > 65535) return std::nullopt;
  return port;
}

// Splits "host", "host:port", "[v6]" or "[v6]:port" (user information already gone).
bool split_host_port(const Text& authority, UrlParts& parts) {
  Text host;
  Text port_text;
  bool has_port = false;
  if (!authority.empty() && authority[0] == '[') {
    const std::size_t close = authority.find(']');
    if (close == Text::npos) return false;
    // "[::1]:8080" gives host "::1" and port text "8080"; "[]" is refused below.
    host = authority.substr(1, close - 1);
    const Text rest = authority.substr(close + 1);
    if (!rest.empty()) {
      if (rest[0] != ':') return false;
      has_port = true;
      port_text = rest.substr(1);
    }
    if (host.empty()) return false;
    for (char c : host) {
      if (!is_ipv6_character(static_cast<unsigned char>(c))) return false;
    }
  } else {
    // The last colon splits off the port. "a:b:80" leaves host "a:b", which fails because ':' is
    // not a host character; "host:" leaves empty port text, which parse_port refuses.
    const std::size_t colon = authority.rfind(':');
    host = authority.substr(0, colon);
    if (colon != Text::npos) {
      has_port = true;
      port_text = authority.substr(colon + 1);
    }
    if (host.empty()) return false;
    for (char c : host) {
      if (!is_host_character(static_cast<unsigned char>(c))) return false;
    }
  }
  parts.host = host;
  if (has_port) {
    const std::optional<int> port = parse_port(port_text);
    if (!port) return false;
    parts.port = *port;
  } else {
    // The default port comes from parts.secure, which crack_url sets before calling.
    parts.port = parts.secure ? kHttpsPort : kHttpPort;
  }
  return true;
}

}  // namespace

std::optional<UrlParts> crack_url(const Text& url) {
  if (url.empty() || has_control_character(url)) return std::nullopt;
  const int scheme_end = text_find(url, "://");
  if (scheme_end < 0) return std::nullopt;
  const Text scheme = text_left(url, scheme_end - 1);
  UrlParts parts;
  if (equals_ignore_case_ascii(scheme, "https")) {
    parts.secure = true;
  } else if (!equals_ignore_case_ascii(scheme, "http")) {
    return std::nullopt;
  }

  const Text rest = url.substr(static_cast<std::size_t>(scheme_end) + 2);
  const std::size_t authority_end = rest.find_first_of("/?#");
  Text authority = rest.substr(0, authority_end);
  const std::size_t at = authority.rfind('@');
  // The last "@" is used, so user information that itself holds "@" is dropped whole.
  if (at != Text::npos) authority = authority.substr(at + 1);
  if (!split_host_port(authority, parts)) return std::nullopt;

  // Only a path carries the query and fragment along; without one the object is "/".
  if (authority_end == Text::npos || rest[authority_end] != '/') {
    parts.object_name = Text(1, '/');  // (a literal here trips a GCC 12 false warning)
  } else {
    parts.object_name = rest.substr(authority_end);
  }
  return parts;
}

std::string wire_object_name(const Text& object_name) {
  const bool ascii = std::all_of(object_name.begin(), object_name.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  // Only a name with some byte at 0x80 or above is converted, and then the whole name is taken as
  // GBK.
  return percent_encode_raw_bytes(ascii ? object_name : utf8_from_gbk(object_name));
}

std::string percent_encode_raw_bytes(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size());
  for (char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    // 0x20 is included, so a blank becomes "%20"; "%" itself is kept, so escapes already present
    // go through unchanged. Byte 0xE4 becomes "%E4".
    if (byte <= 0x20 || byte >= 0x7F) {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0F];
    } else {
      out += c;
    }
  }
  return out;
}

std::string origin_of(const UrlParts& parts) {
  std::string origin = parts.secure ? "https://" : "http://";
  // A colon can only be in a host that came from brackets, since unbracketed hosts may not hold
  // one.
  const bool ipv6 = parts.host.find(':') != Text::npos;
  if (ipv6) origin += '[';
  origin += utf8_from_gbk(parts.host);
  if (ipv6) origin += ']';
  origin += ':';
  origin += std::to_string(parts.port);
  return origin;
}

}  // namespace brimlow
