// The pattern matcher over arbitrary patterns, subjects and options. Properties: every call
// ends within the matcher's step limit (the run's per-input time-out catches one that does
// not); every match and group it reports is the piece of the subject at the position it
// reports; a replacement of every match by "$&" gives the subject back.

#include "fuzz/fuzz_support.h"
#include "http/pattern_matcher.h"

namespace brimlow {
namespace {

void check_piece(const Text& subject, const Text& piece, int position) {
  if (position == 0) {
    FUZZ_CHECK(piece.empty());
    return;
  }
  FUZZ_CHECK(position >= 1);
  const auto at = static_cast<std::size_t>(position - 1);
  FUZZ_CHECK(at + piece.size() <= subject.size());
  FUZZ_CHECK(subject.compare(at, piece.size(), piece) == 0);
}

}  // namespace
}  // namespace brimlow

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  using namespace brimlow;
  FuzzedDataProvider data(bytes, size);
  const bool case_sensitive = data.ConsumeBool();
  const bool multiline = data.ConsumeBool();
  const bool global = data.ConsumeBool();
  const bool quote_placeholders = data.ConsumeBool();
  const Text pattern = fuzz::take_text(data, 256);
  const Text subject = fuzz::remaining_text(data);

  PatternMatcher matcher;
  if (!matcher.execute(pattern, subject, case_sensitive, multiline, global,
                       quote_placeholders)) {
    FUZZ_CHECK(matcher.match_count() == 0);
    return 0;
  }
  const int matches = matcher.match_count();
  FUZZ_CHECK(matches >= 0);
  if (!global) FUZZ_CHECK(matches <= 1);
  for (int match = 1; match <= std::min(matches, 64); ++match) {
    int position = 0;
    check_piece(subject, matcher.match_text(match, &position), position);
    for (int group = 1; group <= std::min(matcher.submatch_count(), 16); ++group) {
      check_piece(subject, matcher.submatch_text(match, group, &position), position);
    }
  }
  FUZZ_CHECK(matcher.match_text(matches + 1).empty());
  FUZZ_CHECK(matcher.replace_all("$&") == subject);

  const PatternMatcher copy = matcher;
  FUZZ_CHECK(copy.match_count() == matches && copy.pattern_text() == matcher.pattern_text());
  return 0;
}
