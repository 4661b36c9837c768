// The charset step over arbitrary bodies and meta declarations. Properties: only the first
// 1,024 bytes of the body text decide the charset (a declaration appended after them changes
// nothing); the body is decoded exactly when the label found is neither "gbk" nor "gb2312"
// and names a known charset; the result is a Text (no NUL) of at most two bytes per body byte.

#include "fuzz/fuzz_support.h"
#include "http/body_charset.h"

namespace brimlow {
namespace {

constexpr std::size_t kHeadBytes = 1024;

struct Outcome {
  Text body_text;
  Text label;
};

Outcome run_charset_step(const Bytes& body) {
  Outcome outcome;
  outcome.body_text = text_from_bytes(body);
  const Text before = outcome.body_text;
  PatternMatcher matcher;
  decode_body(body, outcome.body_text, matcher);

  outcome.label = matcher.submatch_text(1, 1);
  int position = 0;
  const Text declaration = matcher.match_text(1, &position);
  if (!declaration.empty()) {
    FUZZ_CHECK(position >= 1);
    FUZZ_CHECK(static_cast<std::size_t>(position - 1) + declaration.size() <= kHeadBytes);
  }

  FUZZ_CHECK(outcome.body_text.find('\0') == Text::npos);
  FUZZ_CHECK(outcome.body_text.size() <= 2 * body.size());
  const bool transcode = !outcome.label.empty() && outcome.label != "gbk" &&
                         outcome.label != "gb2312";
  const std::optional<Text> decoded = transcode ? decode_charset(body, outcome.label)
                                                : std::nullopt;
  FUZZ_CHECK(outcome.body_text == (decoded ? *decoded : before));
  return outcome;
}

}  // namespace
}  // namespace brimlow

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  using namespace brimlow;
  FuzzedDataProvider data(bytes, size);
  static const char* const kLateDeclarations[] = {
      "<meta charset=\"utf-8\">", "<META CHARSET=GBK>", "<meta charset=big5>",
      "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=iso-8859-1\">"};
  const char* late = kLateDeclarations[data.ConsumeIntegralInRange<std::size_t>(0, 3)];
  const std::string rest = data.ConsumeRemainingBytesAsString();
  const Bytes body(rest.begin(), rest.end());

  const Outcome first = run_charset_step(body);

  // Past the head, a declaration is never read.
  if (text_from_bytes(body).size() >= kHeadBytes) {
    Bytes longer = body;
    longer.insert(longer.end(), late, late + std::char_traits<char>::length(late));
    FUZZ_CHECK(run_charset_step(longer).label == first.label);
  }
  return 0;
}
