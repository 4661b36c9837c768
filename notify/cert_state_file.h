#pragma once
// The expiry warnings' memory across restarts: the state file `state` in the program's state
// folder, beside the log. One line per certificate after a version line:
//
//   brimlow certificate warnings 1
//   <sha256, 64 lower-case hex digits> <not_after> <last_seen> <warned>
//
// The times are seconds since 1970 UTC; <warned> is "-", or the thresholds already warned
// (or passed over by a smaller one) in descending order, comma-separated, with "third" last
// for a short-lived certificate's one warning. Lines are sorted by fingerprint and end with a
// line feed. The reader takes exactly what the writer writes: anything else is a broken file,
// which the caller starts afresh from. The file is private to the user and replaced whole.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace brimlow {

inline constexpr const char* kCertStateFileName = "state";

// What is remembered of one certificate.
struct CertRecord {
  std::string sha256_hex;
  std::int64_t not_after_utc = 0;
  std::int64_t last_seen_utc = 0;
  std::vector<int> warned;    // thresholds warned or passed over, descending
  bool third_warned = false;  // a short-lived certificate's one warning went
  bool operator==(const CertRecord&) const = default;
};

// The file's text for `records`, which must be sorted by fingerprint without repeats and
// hold only what the reader takes (the watch's records do).
std::string format_cert_state(const std::vector<CertRecord>& records);

struct CertStateParse {
  std::vector<CertRecord> records;
  std::string problem;  // empty when the text was read; else where and why not (no records)
};
CertStateParse parse_cert_state(std::string_view text);

// The state file in the user's state folder; empty when the system names no such folder.
std::string user_cert_state_file();

struct CertStateLoad {
  std::vector<CertRecord> records;
  // Why the memory starts empty (no file yet, refused, unreadable, broken), naming the
  // file; empty when it was read.
  std::string problem;
};
CertStateLoad load_cert_state(const std::string& path);

// Replaces the file, private to the user, atomically. Empty on success, else what failed.
std::string save_cert_state(const std::string& path, const std::vector<CertRecord>& records);

}  // namespace brimlow
