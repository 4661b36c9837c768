/*
 * Turns the certificate records into the state file's text and back, and moves that text to and
 * from disk. format_cert_state writes the version line and one line per record. parse_cert_state
 * walks the text line by line and hands each line after the first to read_record, which splits it
 * into four fields and passes the fourth to read_warned. Any departure from the writer's exact
 * form drops every record read so far and names the line and the reason. load_cert_state turns
 * each read status into a problem text before parsing, and save_cert_state hands the whole
 * formatted text to the private-file writer.
 */
#include "notify/cert_state_file.h"

#include <optional>

#include "platform/log_files.h"
#include "platform/private_files.h"

namespace brimlow {
namespace {

// Must equal the first line exactly, so a file of any other version counts as broken and is not
// read in part.
constexpr std::string_view kVersionLine = "brimlow certificate warnings 1";
constexpr std::string_view kThird = "third";
// A few lines per certificate seen in the last 30 days: far below this.
constexpr std::size_t kMostFileBytes = 4u << 20;
// The settings take thresholds up to this many days.
constexpr int kMostDays = 3650;
// Seconds up to the year 30 million: no arithmetic on them overflows.
constexpr std::size_t kMostTimeDigits = 15;

bool is_lower_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// A decimal number as the writer writes it: digits, no leading zero, at most `max_digits`.
std::optional<std::int64_t> number(std::string_view text, std::size_t max_digits) {
  // Leading zeros are refused so that each value has one spelling: "0" passes, while "07" and ""
  // fail. With at most 15 digits the value stays below 10^15, far inside int64.
  if (text.empty() || text.size() > max_digits || (text.size() > 1 && text[0] == '0')) {
    return std::nullopt;
  }
  std::int64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

// "-", or descending thresholds with "third" last.
bool read_warned(std::string_view text, CertRecord& record) {
  if (text == "-") return true;
  // Splits on commas, and an empty item (from a trailing comma or from "7,,1") fails in number().
  // Example: "21,7,third" gives warned {21, 7} and sets third_warned.
  for (std::size_t at = 0;;) {
    const std::size_t comma = text.find(',', at);
    const std::string_view item =
        text.substr(at, comma == std::string_view::npos ? comma : comma - at);
    // Tested at the top of each round, so it fails only for an item that follows "third".
    if (record.third_warned) return false;  // nothing after "third"
    if (item == kThird) {
      record.third_warned = true;
    } else {
      const std::optional<std::int64_t> days = number(item, 4);
      if (!days || *days < 1 || *days > kMostDays) return false;
      // Strictly descending: "7,21" and "7,7" both fail here, matching the order format_cert_state
      // writes.
      if (!record.warned.empty() && *days >= record.warned.back()) return false;
      record.warned.push_back(static_cast<int>(*days));
    }
    if (comma == std::string_view::npos) return true;
    at = comma + 1;
  }
}

// One certificate's line without its line feed; empty when it is not one.
std::string read_record(std::string_view line, CertRecord& record) {
  std::string_view fields[4];
  std::size_t count = 0;
  for (std::size_t at = 0;;) {
    const std::size_t space = line.find(' ', at);
    // Tested before storing, so a fifth field is caught without writing past the four slots. Two
    // spaces in a row give an empty field, which the later checks reject.
    if (count == 4) return "more than four fields";
    fields[count++] = line.substr(at, space == std::string_view::npos ? space : space - at);
    if (space == std::string_view::npos) break;
    at = space + 1;
  }
  if (count != 4) return "fewer than four fields";
  const std::string_view sha = fields[0];
  if (sha.size() != 64) return "the fingerprint is not 64 hex digits";
  for (const char c : sha) {
    if (!is_lower_hex(c)) return "the fingerprint is not 64 hex digits";
  }
  const std::optional<std::int64_t> not_after = number(fields[1], kMostTimeDigits);
  const std::optional<std::int64_t> last_seen = number(fields[2], kMostTimeDigits);
  if (!not_after || !last_seen) return "a time is not a number of seconds";
  record.sha256_hex = std::string(sha);
  record.not_after_utc = *not_after;
  record.last_seen_utc = *last_seen;
  if (!read_warned(fields[3], record)) return "the warned thresholds are not readable";
  return {};
}

}  // namespace

std::string format_cert_state(const std::vector<CertRecord>& records) {
  std::string text(kVersionLine);
  text += '\n';
  for (const CertRecord& record : records) {
    text += record.sha256_hex + ' ' + std::to_string(record.not_after_utc) + ' ' +
            std::to_string(record.last_seen_utc) + ' ';
    std::string warned;
    for (const int days : record.warned) {
      warned += (warned.empty() ? "" : ",") + std::to_string(days);
    }
    if (record.third_warned) warned += (warned.empty() ? "" : ",") + std::string(kThird);
    // A record with nothing warned gets "-", so the fourth field is never empty.
    text += (warned.empty() ? "-" : warned) + '\n';
  }
  return text;
}

CertStateParse parse_cert_state(std::string_view text) {
  CertStateParse parse;
  // Clears what was read so far, so a broken file yields no records at all.
  auto broken = [&](std::size_t line_number, const std::string& why) {
    parse.records.clear();
    parse.problem = "line " + std::to_string(line_number) + ": " + why;
    return parse;
  };
  std::size_t line_number = 0;
  for (std::size_t at = 0; at < text.size();) {
    ++line_number;
    const std::size_t end = text.find('\n', at);
    // Every line, the last one included, must end in a line feed, so text cut off mid-line is
    // broken.
    if (end == std::string_view::npos) return broken(line_number, "the line does not end");
    const std::string_view line = text.substr(at, end - at);
    at = end + 1;
    if (line_number == 1) {
      if (line != kVersionLine) return broken(1, "not a certificate state file of this version");
      continue;
    }
    CertRecord record;
    if (std::string why = read_record(line, record); !why.empty()) return broken(line_number, why);
    // Fingerprints must strictly ascend: a repeat or an out-of-order line fails, which keeps one
    // record per certificate.
    if (!parse.records.empty() && record.sha256_hex <= parse.records.back().sha256_hex) {
      return broken(line_number, "the fingerprints are not in order");
    }
    parse.records.push_back(std::move(record));
  }
  // Empty text has no version line. A file holding only the version line is valid and yields no
  // records.
  if (line_number == 0) return broken(1, "the file is empty");
  return parse;
}

std::string user_cert_state_file() {
  const std::string folder = user_state_folder();
  return folder.empty() ? std::string() : path_in_folder(folder, kCertStateFileName);
}

CertStateLoad load_cert_state(const std::string& path) {
  CertStateLoad load;
  const PrivateFileRead read = read_private_file(path, kMostFileBytes);
  const std::string named = "certificate state file " + path + ": ";
  switch (read.status) {
    // A missing file still gets a problem text, so the caller logs that the memory starts empty.
    case PrivateFileRead::Status::kMissing:
      load.problem = named + "there is none yet";
      return load;
    case PrivateFileRead::Status::kOpenToOthers:
      load.problem = named + "refused, " + read.failure;
      return load;
    case PrivateFileRead::Status::kFailed:
      load.problem = named + read.failure;
      return load;
    case PrivateFileRead::Status::kRead:
      break;
  }
  CertStateParse parse = parse_cert_state(read.content);
  if (!parse.problem.empty()) load.problem = named + parse.problem;
  load.records = std::move(parse.records);
  return load;
}

std::string save_cert_state(const std::string& path, const std::vector<CertRecord>& records) {
  return write_private_file(path, format_cert_state(records));
}

}  // namespace brimlow
