// The certificate state file's reader over arbitrary text. Properties: any text is read or
// refused with its line named, never a crash; a refusal keeps no record; what is read is
// exactly what the writer writes for those records, so the file comes back byte for byte.

#include "fuzz/fuzz_support.h"
#include "notify/cert_state_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  using namespace brimlow;
  const std::string text(reinterpret_cast<const char*>(bytes), size);
  const CertStateParse parse = parse_cert_state(text);
  if (!parse.problem.empty()) {
    FUZZ_CHECK(parse.problem.rfind("line ", 0) == 0);
    FUZZ_CHECK(parse.records.empty());
    return 0;
  }
  FUZZ_CHECK(format_cert_state(parse.records) == text);
  for (std::size_t i = 0; i < parse.records.size(); ++i) {
    const CertRecord& record = parse.records[i];
    FUZZ_CHECK(record.sha256_hex.size() == 64);
    if (i > 0) FUZZ_CHECK(parse.records[i - 1].sha256_hex < record.sha256_hex);
    for (std::size_t j = 0; j < record.warned.size(); ++j) {
      FUZZ_CHECK(record.warned[j] >= 1 && record.warned[j] <= 3650);
      if (j > 0) FUZZ_CHECK(record.warned[j] < record.warned[j - 1]);
    }
  }
  return 0;
}
