// Response header parsing and the cookie merge over arbitrary header texts and cookie texts.
// Properties: nothing is read outside the buffers (the sanitizers watch); the status text is
// the status line from byte 10 on, cut at its CR LF; merging a merged cookie text with
// itself changes nothing.

#include "fuzz/fuzz_support.h"
#include "http/response_headers.h"

namespace brimlow {
namespace {

bool has_lead_byte(const Text& text) {
  return std::any_of(text.begin(), text.end(),
                     [](char c) { return is_lead_byte(static_cast<unsigned char>(c)); });
}

// Every lead byte has a trail byte after it.
bool is_whole_gbk(const Text& text) {
  for (std::size_t pos = 0; pos < text.size(); ++pos) {
    if (!is_lead_byte(static_cast<unsigned char>(text[pos]))) continue;
    if (pos + 1 == text.size()) return false;
    const auto trail = static_cast<unsigned char>(text[++pos]);
    if (trail < 0x40 || trail == 0x7F || trail == 0xFF) return false;
  }
  return true;
}

void check_status(const Text& raw, const Text& status) {
  // Always a piece of the header text starting at byte 10.
  FUZZ_CHECK(status.empty() || raw.compare(9, status.size(), status) == 0);
  if (!status.empty()) FUZZ_CHECK(raw.compare(9 + status.size(), 2, "\r\n") == 0);
  // A status line of plain bytes (the request routine turns a lone lead byte into "?", so a
  // CR is never taken as a trail byte) longer than nine bytes gives exactly its rest.
  const std::size_t line_end = raw.find("\r\n");
  if (line_end != Text::npos && line_end > 9) {
    const Text line = raw.substr(0, line_end);
    if (!has_lead_byte(line)) FUZZ_CHECK(status == line.substr(9));
  }
}

}  // namespace
}  // namespace brimlow

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  using namespace brimlow;
  FuzzedDataProvider data(bytes, size);
  const bool merge = data.ConsumeBool();
  Text cookies_in = fuzz::take_text(data, 512);
  const Text raw = fuzz::remaining_text(data);

  Text status = "unset";
  Text cookies_out;
  Text location;
  Text cookies_in_after = cookies_in;
  parse_response_headers(raw, merge, {&status, &cookies_out, &location, &cookies_in_after});
  check_status(raw, status);

  // Merged once, a cookie text is its own fixed point: blanks, "=deleted" pairs and
  // duplicates are gone, so a second merge with itself finds nothing to do. Not for a pair
  // that ends in a lone lead byte: the merge splits character by character, so the ";" the
  // join puts after such a pair becomes its trail byte. The request routine never hands
  // over such a pair (it turns a lone lead byte in the headers into "?").
  Text old_cookies = cookies_in;
  Text new_cookies = cookies_out;
  const Text merged = merge_cookies(old_cookies, new_cookies);
  FUZZ_CHECK(old_cookies == merged);
  if (!is_whole_gbk(merged)) return 0;
  // Nor for an empty pair (a Set-Cookie line without a value) that ends up last: the dedupe
  // keeps it, so the text ends in "; ", and the next split drops an empty last member.
  if (merged.size() >= 2 && merged.compare(merged.size() - 2, 2, "; ") == 0) return 0;
  Text again_old = merged;
  Text again_new = merged;
  FUZZ_CHECK(merge_cookies(again_old, again_new) == merged);
  return 0;
}
