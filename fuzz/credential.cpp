// The mail credential's hex decoding and deciphering over arbitrary stored texts, keys and
// constants. Properties: a stored text gives a password or the empty one, never a crash;
// a non-empty password only comes with the key's check; and every password survives the trip
// through the stored form the developer tool makes.

#include "fuzz/fuzz_support.h"
#include "mail/credential.h"

namespace brimlow {
namespace {

constexpr std::size_t kCheckDigits = 9;

// Digits 3..11 of the lower-case MD5 of the key, upper-cased: the check a stored text ends in.
Text check_of(const Text& key) {
  Text digits = md5_hex(bytes_from_text(key)).substr(2, kCheckDigits);
  for (char& c : digits) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return digits;
}

}  // namespace
}  // namespace brimlow

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  using namespace brimlow;
  FuzzedDataProvider data(bytes, size);
  const std::int64_t constant = data.ConsumeIntegral<std::int64_t>();
  const Text key_source = fuzz::take_text(data, 64);
  const Text password = fuzz::take_text(data, 64);
  const Text stored = fuzz::remaining_text(data);

  const Text deciphered = decipher_text(stored, key_source, constant);
  FUZZ_CHECK(deciphered.find('\0') == Text::npos);
  if (!deciphered.empty()) {
    FUZZ_CHECK(stored.size() >= kCheckDigits);
    FUZZ_CHECK(stored.substr(stored.size() - kCheckDigits) == check_of(key_source));
    FUZZ_CHECK(deciphered.size() <= (stored.size() - kCheckDigits + 1) / 2);
  }
  decipher_password(stored, key_source, constant);
  hex_to_int64(stored);
  FUZZ_CHECK(hex_to_bytes(stored).size() == (stored.size() + 1) / 2);

  const Text made = make_stored_credential(password, key_source, constant);
  FUZZ_CHECK(decipher_password(made, key_source, constant) == password);
  return 0;
}
