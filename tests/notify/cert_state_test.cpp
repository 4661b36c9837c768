// The expiry warnings' memory across restarts: the state file's text, exactly, and what it
// refuses; a new memory over the same file (a restart) not warning again while a renewal
// is; a missing or broken file starting afresh with one line in the log; forgetting after
// 30 days.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "notify/alert_log.h"
#include "notify/cert_expiry.h"
#include "notify/cert_expiry_memory.h"
#include "notify/cert_state_file.h"
#include "platform/private_files.h"
#include "tests/support/fake_runtime.h"

namespace brimlow {
namespace {

using testing_support::read_whole_file;
using testing_support::TempDir;

// One day in seconds.
constexpr std::int64_t kDay = 86400;
// A fixed "now" keeps every time written to the state file predictable, so the file's text can be
// compared exactly.
constexpr std::int64_t kNow = 1'800'000'000;
const std::vector<int> kDefaultDays{21, 7, 1};

// 64 copies of one character, the length of a SHA-256 in hex. A lower-case letter gives a valid
// fingerprint, while 'B' is used to test refusal.
std::string fingerprint(char digit) { return std::string(64, digit); }

// A 90-day certificate for `host` that ends `days_left` days (and an hour) after kNow.
PeerCertificate certificate(char digit, int days_left, const std::string& host = "shop.test") {
  // The extra hour keeps the days left at kNow at exactly days_left. For certificate('a', 6), 6
  // days and 3600 s remain, which is past both 21 and 7, so the saved line reads "21,7".
  const std::int64_t end = kNow + days_left * kDay + 3600;
  // The fields in order are host, start, end and fingerprint. The start is 90 days before the end.
  return {host, end - 90 * kDay, end, fingerprint(digit)};
}

std::string text_of(const std::filesystem::path& path) {
  const Bytes bytes = read_whole_file(path);
  return std::string(bytes.begin(), bytes.end());
}

// Restarts the search one byte past each hit, so overlapping occurrences are counted too.
std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

TEST(CertStateFileTest, TextIsOneLinePerCertificateAndReadsBack) {
  // The record fields in order are fingerprint, end, last sighting, thresholds warned, and whether
  // the third-of-life warning was given. They are listed in fingerprint order ('0' < 'a' < 'f'),
  // which the parser requires.
  const std::vector<CertRecord> records = {
      {fingerprint('0'), 1800600000, 1800000000, {}, false},
      {fingerprint('a'), 1800500000, 1799990000, {21, 7}, false},
      {fingerprint('f'), 1800100000, 1800000000, {}, true},
  };
  const std::string text = format_cert_state(records);
  // No thresholds are written as "-", the thresholds as a descending comma list, and the
  // third-of-life flag as "third".
  EXPECT_EQ(text, "brimlow certificate warnings 1\n" + fingerprint('0') +
                      " 1800600000 1800000000 -\n" + fingerprint('a') +
                      " 1800500000 1799990000 21,7\n" + fingerprint('f') +
                      " 1800100000 1800000000 third\n");
  const CertStateParse parse = parse_cert_state(text);
  EXPECT_EQ(parse.problem, "");
  EXPECT_EQ(parse.records, records);
  // A header with no lines is a valid empty memory.
  EXPECT_EQ(parse_cert_state("brimlow certificate warnings 1\n").records.size(), 0u);
}

TEST(CertStateFileTest, AnythingTheWriterWouldNotWriteIsBroken) {
  const std::string head = "brimlow certificate warnings 1\n";
  const std::string sha = fingerprint('b');
  // The carriage-return case fails on the warned field, because "\r" stays part of the fourth
  // field. Two spaces give an empty field, so the line has more than four fields.
  const struct {
    const char* name;
    std::string text;
    const char* problem;
  } cases[] = {
      {"empty", "", "line 1: the file is empty"},
      {"another version", "brimlow certificate warnings 2\n", "line 1: not a certificate"},
      {"no line feed at the end", head + sha + " 1 2 -", "line 2: the line does not end"},
      {"carriage return", head + sha + " 1 2 -\r\n", "line 2: the warned"},
      {"short fingerprint", head + sha.substr(1) + " 1 2 -\n", "line 2: the fingerprint"},
      {"upper-case fingerprint", head + fingerprint('B') + " 1 2 -\n", "line 2: the fingerprint"},
      {"three fields", head + sha + " 1 2\n", "line 2: fewer than four"},
      {"five fields", head + sha + " 1 2 - x\n", "line 2: more than four"},
      {"two spaces", head + sha + "  1 2 -\n", "line 2: more than four"},
      {"negative time", head + sha + " -1 2 -\n", "line 2: a time"},
      {"leading zero", head + sha + " 01 2 -\n", "line 2: a time"},
      {"time too long", head + sha + " 1234567890123456 2 -\n", "line 2: a time"},
      {"thresholds ascending", head + sha + " 1 2 7,21\n", "line 2: the warned"},
      {"threshold repeated", head + sha + " 1 2 7,7\n", "line 2: the warned"},
      {"threshold 0", head + sha + " 1 2 0\n", "line 2: the warned"},
      {"threshold past 3650", head + sha + " 1 2 3651\n", "line 2: the warned"},
      {"third not last", head + sha + " 1 2 third,7\n", "line 2: the warned"},
      {"empty threshold", head + sha + " 1 2 21,\n", "line 2: the warned"},
      {"out of order", head + sha + " 1 2 -\n" + fingerprint('a') + " 1 2 -\n",
       "line 3: the fingerprints are not in order"},
      {"repeated", head + sha + " 1 2 -\n" + sha + " 1 2 -\n", "line 3: the fingerprints"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const CertStateParse parse = parse_cert_state(c.text);
    // rfind at 0 checks that the problem starts with the expected text. The next line checks that
    // a refused file gives no records at all, including none from lines before the fault.
    EXPECT_EQ(parse.problem.rfind(c.problem, 0), 0u) << parse.problem;
    EXPECT_TRUE(parse.records.empty());
  }
}

// The program's memory over a state file in a folder of the test's own, with its log.
class CertMemoryTest : public ::testing::Test {
 protected:
  // Each call builds a new memory over the same state file and log, so a second call stands for a
  // restart.
  CertExpiryMemory memory() const { return CertExpiryMemory(state_path(), AlertLog(log_path())); }

  // One pass at `now` over rows numbered from 1.
  static std::vector<CertWarning> pass(CertExpiryMemory& memory,
                                       const std::vector<PeerCertificate>& rows,
                                       std::int64_t now = kNow) {
    std::uint64_t row = 0;
    for (const PeerCertificate& one : rows) {
      ++row;
      memory.check_done(row, "https://row" + std::to_string(row) + ".test/", {one});
    }
    return memory.pass_done(now, kDefaultDays);
  }

  std::string state_path() const { return dir_.file("state"); }
  std::string log_path() const { return dir_.file("brimlow.log"); }
  std::string log() const { return text_of(log_path()); }
  // Reads the file back as a restart would, and expects it to load without a problem.
  std::vector<CertRecord> saved() const {
    const CertStateLoad load = load_cert_state(state_path());
    EXPECT_EQ(load.problem, "");
    return load.records;
  }

  TempDir dir_;
};

TEST_F(CertMemoryTest, ARestartDoesNotWarnAgainButARenewalDoes) {
  {
    CertExpiryMemory first = memory();
    // Two rows that present the same certificate give one warning. The scope closes before the
    // restart below.
    ASSERT_EQ(pass(first, {certificate('a', 6), certificate('a', 6)}).size(), 1u);
  }
  // The file is private and holds what was warned.
  const PrivateFileRead read = read_private_file(state_path(), 1 << 20);
  ASSERT_EQ(read.status, PrivateFileRead::Status::kRead) << read.failure;
  // The last sighting is kNow. Thresholds 21 and 7 are both recorded, although the pass gave a
  // single warning.
  EXPECT_EQ(read.content, "brimlow certificate warnings 1\n" + fingerprint('a') + " " +
                              std::to_string(certificate('a', 6).not_after_utc) + " " +
                              std::to_string(kNow) + " 21,7\n");
  {
    CertExpiryMemory restarted = memory();
    // The restarted memory remembers a from the file and stays silent, while b, with a new
    // fingerprint, is warned.
    EXPECT_TRUE(pass(restarted, {certificate('a', 6)}, kNow + 60).empty());
    // The renewal (another fingerprint), about to end as well, is news.
    const std::vector<CertWarning> renewal = pass(restarted, {certificate('b', 6)}, kNow + 120);
    ASSERT_EQ(renewal.size(), 1u);
    EXPECT_EQ(renewal[0].not_after_utc, certificate('b', 6).not_after_utc);
  }
  CertExpiryMemory again = memory();
  // The third start already knows both certificates. Only the very first start, which found no
  // file, logged a state line.
  EXPECT_TRUE(pass(again, {certificate('a', 6), certificate('b', 6)}, kNow + 180).empty());
  EXPECT_EQ(saved().size(), 2u);
  EXPECT_EQ(count_of(log(), "  state: "), 1u) << "only the first start found no file:\n" << log();
}

// Whatever the file holds, the program starts with an empty memory, says so once, warns, and
// writes a good file in its place.
TEST_F(CertMemoryTest, AMissingOrBrokenFileStartsAfreshAndSaysSoOnce) {
  const struct {
    const char* name;
    const char* content;  // nullptr: no file
    const char* logged;
  } cases[] = {
      {"missing", nullptr, "there is none yet"},
      {"empty", "", "line 1: the file is empty"},
      {"not ours", "\x89PNG\r\n\x1a\n", "line 1: not a certificate state file of this version"},
      {"cut short", "brimlow certificate warnings 1\naaaa", "line 2: the line does not end"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts with neither file present, so the log counts belong to that case alone.
    std::filesystem::remove(state_path());
    std::filesystem::remove(log_path());
    if (c.content) {
      ASSERT_EQ(write_private_file(state_path(), c.content), "");
    }
    CertExpiryMemory fresh = memory();
    // A second pass in the same memory is silent, and the file it saved holds the one record. The
    // broken content has been replaced.
    EXPECT_EQ(pass(fresh, {certificate('a', 6)}).size(), 1u);
    EXPECT_TRUE(pass(fresh, {certificate('a', 6)}, kNow + 60).empty());
    EXPECT_EQ(count_of(log(), "state: certificate state file " + state_path() + ": "), 1u)
        << log();
    EXPECT_NE(log().find(std::string(c.logged) + "; the expiry warnings start afresh"),
              std::string::npos)
        << log();
    EXPECT_EQ(saved().size(), 1u);
  }
}

// With a folder in the file's place, loading is refused and saving fails, yet warnings still come
// from memory. The saves fail on both warning passes, but the log holds just the refused read and
// a single failed save.
TEST_F(CertMemoryTest, AFolderInThePlaceOfTheFileWarnsFromMemoryAndLogsTheFailedSaveOnce) {
  std::filesystem::create_directory(state_path());
  CertExpiryMemory memory_only = memory();
  EXPECT_EQ(pass(memory_only, {certificate('a', 6)}).size(), 1u);
  EXPECT_TRUE(pass(memory_only, {certificate('a', 6)}, kNow + 60).empty());
  EXPECT_EQ(pass(memory_only, {certificate('b', 6)}, kNow + 120).size(), 1u);
  EXPECT_EQ(count_of(log(), "  state: "), 2u) << "the refused read, one failed save:\n" << log();
  EXPECT_EQ(count_of(log(), " not saved: "), 1u) << log();
}

// A pass whose only row is plain HTTP, with no certificates, creates neither the state file nor
// the log.
TEST_F(CertMemoryTest, AListWithoutHttpsNeverTouchesTheFile) {
  CertExpiryMemory memory_of_nothing = memory();
  memory_of_nothing.check_done(1, "http://plain.test/", {});
  EXPECT_TRUE(memory_of_nothing.pass_done(kNow, kDefaultDays).empty());
  EXPECT_FALSE(std::filesystem::exists(state_path()));
  EXPECT_FALSE(std::filesystem::exists(log_path()));
}

// Certificates no longer seen, or ended, are forgotten 30 days on, from the memory and the
// file; one seen again within the 30 days keeps its thresholds.
TEST_F(CertMemoryTest, CertificatesAreForgottenThirtyDaysAfterTheirLastSightingOrEnd) {
  // Thirty days is inclusive: a certificate last seen 30 days ago stays and one seen 31 days ago
  // goes. A certificate that ended 31 days ago goes even if it was seen a day ago.
  const struct {
    const char* name;
    std::int64_t last_seen;  // days before the pass
    std::int64_t ended;      // days before the pass (negative: still valid)
    bool kept;
  } cases[] = {
      {"seen 29 days ago", 29, -60, true},
      {"seen 30 days ago", 30, -60, true},
      {"seen 31 days ago", 31, -60, false},
      {"ended 10 days ago, seen just before", 10, 10, true},
      {"ended 31 days ago", 31, 31, false},
      {"ended 31 days ago, a clock once ahead saw it lately", 1, 31, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A negative value for ended puts the end after kNow.
    const CertRecord old_one{fingerprint('a'), kNow - c.ended * kDay, kNow - c.last_seen * kDay,
                             {21, 7}, false};
    ASSERT_EQ(save_cert_state(state_path(), {old_one}), "");
    CertExpiryMemory restarted = memory();
    // Certificate b, with 60 days left, gives no warning, but it makes the file hold a second
    // record to read back.
    pass(restarted, {certificate('b', 60)});
    const std::vector<CertRecord> records = saved();
    ASSERT_FALSE(records.empty());
    // 'a' sorts before 'b', so the first record is a only when a was kept.
    EXPECT_EQ(records.front().sha256_hex == fingerprint('a'), c.kept);
    EXPECT_EQ(records.size(), c.kept ? 2u : 1u);
  }
  // Seen again on day 29 with 21 days left, the 21 warned before is not warned anew; 11 days
  // unseen keep it; on day 44 the 7 is due.
  CertExpiryWatch watch({{fingerprint('c'), kNow + 50 * kDay, kNow, {21}, false}});
  watch.check_done(1, "https://c.test/", {{"c.test", kNow - 60 * kDay, kNow + 50 * kDay,
                                           fingerprint('c')}});
  // Seen at day 29 with 21 days left: 21 was already warned, so the pass is silent.
  EXPECT_TRUE(watch.pass_done(kNow + 29 * kDay, kDefaultDays).empty());
  // At day 40 the certificate has gone unseen for 11 days, which is under 30, so its record stays.
  EXPECT_TRUE(watch.pass_done(kNow + 40 * kDay, kDefaultDays).empty());
  ASSERT_EQ(watch.records().size(), 1u);
  watch.check_done(1, "https://c.test/", {{"c.test", kNow - 60 * kDay, kNow + 50 * kDay,
                                           fingerprint('c')}});
  // Seen again at day 44 with 6 days left: 7 is due, so one warning arrives with 6 days left.
  const std::vector<CertWarning> later = watch.pass_done(kNow + 44 * kDay, kDefaultDays);
  ASSERT_EQ(later.size(), 1u);
  EXPECT_EQ(later[0].days_left, 6);
}

}  // namespace
}  // namespace brimlow
