// GBK <-> UTF-16LE. Properties: a GBK text whose characters all have a Unicode form comes
// back byte for byte; arbitrary bytes in either direction never crash and never grow beyond
// a fixed factor (one UTF-16 unit per GBK byte plus the terminator; two GBK bytes per unit).

#include "fuzz/fuzz_support.h"
#include "base/codepage.h"

namespace brimlow {
namespace {

constexpr std::uint8_t kReplacementLow = 0xFD;  // U+FFFD, the mark of invalid input
constexpr std::uint8_t kReplacementHigh = 0xFF;

bool has_replacement(const Bytes& utf16) {
  for (std::size_t i = 0; i + 1 < utf16.size(); i += 2) {
    if (utf16[i] == kReplacementLow && utf16[i + 1] == kReplacementHigh) return true;
  }
  return false;
}

}  // namespace
}  // namespace brimlow

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  using namespace brimlow;
  Text text(reinterpret_cast<const char*>(bytes), size);
  text.erase(std::remove(text.begin(), text.end(), '\0'), text.end());

  const Bytes utf16 = to_utf16(text);
  FUZZ_CHECK(utf16.size() % 2 == 0);
  FUZZ_CHECK(utf16.size() <= 2 * (text.size() + 1));
  FUZZ_CHECK(text.empty() == utf16.empty());
  FUZZ_CHECK(to_utf16(text, true).size() == (text.empty() ? 0 : utf16.size() - 2));

  const Text back = from_utf16(utf16);
  FUZZ_CHECK(back.find('\0') == Text::npos);
  FUZZ_CHECK(back.size() <= utf16.size());
  // Every character of the text had a Unicode form: the trip is exact.
  if (!has_replacement(utf16)) FUZZ_CHECK(back == text);

  // The raw bytes read as UTF-16 units, odd last byte and all.
  const Bytes raw(bytes, bytes + size);
  const Text from_raw = from_utf16(raw);
  FUZZ_CHECK(from_raw.find('\0') == Text::npos);
  FUZZ_CHECK(from_raw.size() <= size);
  return 0;
}
