// Address cracking, the object name on the wire and the header block over arbitrary
// addresses, caller header lines and cookie texts. Property: no CR, LF or NUL ever reaches
// the request line or a header line, and the request line keeps its three parts.

#include <algorithm>

#include "fuzz/fuzz_support.h"
#include "http/request_headers.h"
#include "http/url_parts.h"

namespace brimlow {
namespace {

bool has_line_breaker(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

void check_address(const Text& url, int method_index) {
  const std::optional<UrlParts> parts = crack_url(url);
  if (!parts) return;
  FUZZ_CHECK(!parts->host.empty());
  FUZZ_CHECK(parts->port >= 1 && parts->port <= 65535);
  FUZZ_CHECK(!parts->object_name.empty() && parts->object_name[0] == '/');
  FUZZ_CHECK(!has_line_breaker(parts->host) && !has_line_breaker(parts->object_name));

  // The request line: method, target and version, separated by single spaces.
  const std::string target = wire_object_name(parts->object_name);
  FUZZ_CHECK(std::all_of(target.begin(), target.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte > 0x20 && byte < 0x7F;
  }));
  const std::string request_line = method_name(method_index) + " " + target + " HTTP/1.1";
  FUZZ_CHECK(std::count(request_line.begin(), request_line.end(), ' ') == 2);

  // The origin becomes the Host header and the transfer library's address.
  const std::string origin = origin_of(*parts);
  FUZZ_CHECK(!has_line_breaker(origin) && origin.find(' ') == std::string::npos);
}

void check_header_lines(const Text& extra_headers, int method_index, const Text& cookies) {
  const Text block = build_header_block(extra_headers, method_index, cookies);
  const std::optional<std::vector<std::string>> lines = header_lines(block);
  if (!lines) return;
  for (const std::string& line : *lines) {
    FUZZ_CHECK(!line.empty() && !has_line_breaker(line));
    // "Name: value", or "Name;", the transfer library's form of a header with no value.
    FUZZ_CHECK(line.find(':') != std::string::npos || line.back() == ';');
  }
}

}  // namespace
}  // namespace brimlow

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  using namespace brimlow;
  FuzzedDataProvider data(bytes, size);
  const int method_index = data.ConsumeIntegralInRange<int>(-1, 8);
  const Text cookies = fuzz::take_text(data, 256);
  const Text extra_headers = fuzz::take_text(data, 512);
  const Text url = fuzz::remaining_text(data);
  check_address(url, method_index);
  check_header_lines(extra_headers, method_index, cookies);
  return 0;
}
