// The list save's shared steps over this system's real file calls, with chosen calls
// failing the way a full disk, a read-only folder, a list held open by another program or
// a replace that gives up half-way fail. Whatever fails, the list's name holds the old
// bytes or the new bytes whole, and nothing is left beside it unless it is the only copy
// of a list. The same table runs on every system.

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/list_save_steps.h"
#include "tests/support/case_name.h"

namespace brimlow::list_save {
namespace {

namespace fs = std::filesystem;

constexpr int kAlways = INT_MAX;

// What a failing replace does to the old list before it reports its failure.
enum class Loses { kNothing, kOldToBackup, kOldWithoutBackup };

// Which renames fail (as busy, for good).
enum class Moves { kWork, kNewFileStuck, kNothingMoves };

struct Faults {
  Call create = Call::kDone;          // anything else: no new file, this answer instead
  bool disk_full = false;             // writes past the old list's length fail
  bool flush_fails = false;           // the disk reports an error when flushed
  bool folder_sync_fails = false;
  int replace_busy = 0;               // replace answers busy this many times first
  Call replace = Call::kDone;         // then this (kDone: the real replace)
  Loses loses = Loses::kNothing;
  Moves moves = Moves::kWork;
  int open_busy = 0;                  // opening the list in place answers busy so often
  Reserved reserve = Reserved::kDone; // kDone: the real reservation
};

// A file of the save's whose writes fail past `limit`, as on a full disk.
class FillingFile final : public SaveFile {
 public:
  FillingFile(std::unique_ptr<SaveFile> real, const Faults& faults, std::uint64_t limit)
      : real_(std::move(real)), faults_(faults), limit_(limit) {}

  std::optional<std::size_t> write_some_at(std::uint64_t offset, const std::uint8_t* bytes,
                                           std::size_t size) override {
    if (faults_.disk_full) {
      if (offset >= limit_) return std::nullopt;
      size = static_cast<std::size_t>(std::min<std::uint64_t>(size, limit_ - offset));
    }
    return real_->write_some_at(offset, bytes, size);
  }
  std::optional<std::uint64_t> size() override { return real_->size(); }
  Reserved reserve(std::uint64_t length) override {
    if (faults_.reserve != Reserved::kDone) return faults_.reserve;
    return faults_.disk_full && length > limit_ ? Reserved::kFailed : real_->reserve(length);
  }
  bool cut_to(std::uint64_t length) override { return real_->cut_to(length); }
  bool flush() override { return !faults_.flush_fails && real_->flush(); }
  bool close() override { return real_->close(); }

 private:
  std::unique_ptr<SaveFile> real_;
  const Faults& faults_;
  std::uint64_t limit_;
};

// This system's calls, with the case's faults put in between.
class FaultyCalls final : public FileCalls {
 public:
  FaultyCalls(const Faults& faults, std::uint64_t disk_room)
      : real_(system_file_calls()), faults_(faults), disk_room_(disk_room) {}

  std::string_view separators() const override { return real_->separators(); }
  Target inspect(const std::string& path) override { return real_->inspect(path); }
  Opened create_beside(const std::string& target, std::uint32_t mode) override {
    if (faults_.create != Call::kDone) return refused(faults_.create);
    return filling(real_->create_beside(target, mode));
  }
  Opened open_existing(const std::string& path) override {
    if (open_busy_ < faults_.open_busy) {
      ++open_busy_;
      return refused(Call::kBusy);
    }
    return filling(real_->open_existing(path));
  }
  Call replace(const std::string& from, const std::string& target,
               const std::string& backup) override {
    ++replaces_;
    if (replaces_ <= faults_.replace_busy) return Call::kBusy;
    if (faults_.replace == Call::kDone) return real_->replace(from, target, backup);
    if (faults_.loses == Loses::kOldToBackup) real_->move(target, backup);
    if (faults_.loses == Loses::kOldWithoutBackup) real_->remove(target);
    return faults_.replace;
  }
  Call move(const std::string& from, const std::string& to) override {
    const bool backup = from.ends_with(".old");
    const bool stuck = faults_.moves == Moves::kNothingMoves ||
                       (faults_.moves == Moves::kNewFileStuck && !backup);
    return stuck ? Call::kBusy : real_->move(from, to);
  }
  bool exists(const std::string& path) override { return real_->exists(path); }
  void remove(const std::string& path) override { real_->remove(path); }
  bool sync_folder_of(const std::string& path) override {
    return !faults_.folder_sync_fails && real_->sync_folder_of(path);
  }
  // Counted, not slept: the busy files here are make-believe.
  void pause(int milliseconds) override { paused_ms += milliseconds; }

  int paused_ms = 0;

 private:
  static Opened refused(Call why) {
    Opened opened;
    opened.result = why;
    return opened;
  }
  Opened filling(Opened opened) {
    if (opened.file) {
      opened.file = std::make_unique<FillingFile>(std::move(opened.file), faults_, disk_room_);
    }
    return opened;
  }

  std::unique_ptr<FileCalls> real_;
  const Faults& faults_;
  std::uint64_t disk_room_;
  int replaces_ = 0;
  int open_busy_ = 0;
};

const std::string kOld = "http://old-a/,http://old-b/";
const std::string kNew = "http://new-a/,http://new-b/,http://new-c/,\xCD\xF8\xD6\xB7";

// What the list's name holds afterwards.
enum class Holds { kOld, kNew, kNothing };

// What stays beside the name: a list whose only copy it is, when no rename works.
enum class Kept { kNothing, kNew, kNewAndOld };

struct StepCase {
  const char* name;
  Faults faults;
  bool saved;
  Holds holds;
  bool list_exists = true;
  int seconds_of_tries = 0;  // spent on busy files (each held file: about a second)
  Kept kept = Kept::kNothing;
  bool shorter = false;  // the new list is shorter than the old one
};

class ListSaveStepsTest : public ::testing::TestWithParam<StepCase> {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / (std::string("brimlow-steps-") + GetParam().name);
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    file_ = folder_ / "list.txt";
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  static std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // The contents of everything beside the list, sorted.
  std::vector<std::string> beside() const {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(folder_)) {
      if (entry.path() != file_) found.push_back(read(entry.path()));
    }
    std::sort(found.begin(), found.end());
    return found;
  }

  fs::path folder_;
  fs::path file_;
};

TEST_P(ListSaveStepsTest, TheNameHoldsTheOldOrTheNewListWhole) {
  const StepCase& c = GetParam();
  const std::string fresh = c.shorter ? kNew.substr(0, 5) : kNew;
  if (c.list_exists) std::ofstream(file_, std::ios::binary) << kOld;
  FaultyCalls calls(c.faults, kOld.size() + 3);

  const std::u8string name = file_.u8string();
  EXPECT_EQ(save_list(calls, std::string(name.begin(), name.end()),
                      Bytes(fresh.begin(), fresh.end())),
            c.saved);

  switch (c.holds) {
    case Holds::kOld: EXPECT_EQ(read(file_), kOld); break;
    case Holds::kNew: EXPECT_EQ(read(file_), fresh); break;
    case Holds::kNothing: EXPECT_FALSE(fs::exists(file_)); break;
  }
  std::vector<std::string> kept;
  if (c.kept != Kept::kNothing) kept.push_back(fresh);
  if (c.kept == Kept::kNewAndOld) kept.push_back(kOld);
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(beside(), kept);
  EXPECT_GE(calls.paused_ms, c.seconds_of_tries * 1000 - 100);
  EXPECT_LE(calls.paused_ms, c.seconds_of_tries * 1000 + 500);
}

constexpr Call kRefused = Call::kRefused;
constexpr Call kBusy = Call::kBusy;
constexpr Call kFails = Call::kFailed;
constexpr Loses kToBackup = Loses::kOldToBackup;
constexpr Loses kNoBackup = Loses::kOldWithoutBackup;
constexpr Moves kNewStuck = Moves::kNewFileStuck;
constexpr Moves kNoMove = Moves::kNothingMoves;
constexpr Reserved kUnsupported = Reserved::kUnsupported;
constexpr Reserved kNoRoom = Reserved::kFailed;

INSTANTIATE_TEST_SUITE_P(
    Cases, ListSaveStepsTest,
    ::testing::Values(
        // name, faults, saved, what the name holds, [list exists, seconds of tries, kept
        // beside, shorter]
        StepCase{"NothingFails", {}, true, Holds::kNew},
        StepCase{"NewList", {}, true, Holds::kNew, false},
        StepCase{"DiskFullWritingTheNewFile", {.disk_full = true}, false, Holds::kOld},
        StepCase{"FlushingTheNewFileFails", {.flush_fails = true}, false, Holds::kOld},
        // The new list is in place but might not survive a power cut: reported.
        StepCase{"FolderSyncFails", {.folder_sync_fails = true}, false, Holds::kNew},
        StepCase{"NoRoomForANewFile", {.create = kFails}, false, Holds::kOld},
        StepCase{"FolderTakesNoNewFile", {.create = kRefused}, true, Holds::kNew},
        StepCase{"FolderTakesNoNewFileAndNoList", {.create = kRefused}, false, Holds::kNothing,
                 false},
        // Replacing, the system keeping the old list
        StepCase{"ReplaceRefused", {.replace = kRefused}, true, Holds::kNew},
        StepCase{"ReplaceFails", {.replace = kFails}, false, Holds::kOld},
        StepCase{"ListHeldOpenThroughout", {.replace = kBusy}, false, Holds::kOld, true, 1},
        StepCase{"ListHeldOpenBriefly", {.replace_busy = 6}, true, Holds::kNew},
        StepCase{"ListHeldOpenPastTheSecond", {.replace_busy = 40}, false, Holds::kOld, true, 1},
        // Replacing, the system taking the old list away and then giving up
        StepCase{"ReplaceLosesTheOldToTheBackup", {.replace = kBusy, .loses = kToBackup}, true,
                 Holds::kNew},
        StepCase{"ReplaceLosesTheOldWithoutBackup", {.replace = kBusy, .loses = kNoBackup}, true,
                 Holds::kNew},
        StepCase{"ReplaceLosesTheOldAndTheNewFileStaysHeld",
                 {.replace = kBusy, .loses = kToBackup, .moves = kNewStuck}, false, Holds::kOld,
                 true, 1},
        StepCase{"ReplaceLosesTheOldAndNothingMoves",
                 {.replace = kBusy, .loses = kToBackup, .moves = kNoMove}, false, Holds::kNothing,
                 true, 2, Kept::kNewAndOld},
        StepCase{"ReplaceLosesTheOldWithoutBackupAndNothingMoves",
                 {.replace = kFails, .loses = kNoBackup, .moves = kNoMove}, false, Holds::kNothing,
                 true, 1, Kept::kNew},
        StepCase{"NewListThatCannotMove", {.moves = kNoMove}, false, Holds::kNothing, false, 1},
        // In place, where the folder takes no new file
        StepCase{"InPlaceDiskFull", {.create = kRefused, .disk_full = true}, false, Holds::kOld},
        StepCase{"InPlaceNoReservation", {.create = kRefused, .reserve = kUnsupported}, true,
                 Holds::kNew},
        StepCase{"InPlaceNoReservationDiskFull",
                 {.create = kRefused, .disk_full = true, .reserve = kUnsupported}, false,
                 Holds::kOld},
        StepCase{"InPlaceReservationFails", {.create = kRefused, .reserve = kNoRoom}, false,
                 Holds::kOld},
        StepCase{"InPlaceShrinkingNeedsNoRoom",
                 {.create = kRefused, .disk_full = true, .reserve = kNoRoom}, true, Holds::kNew,
                 true, 0, Kept::kNothing, true},
        StepCase{"InPlaceListHeldOpenBriefly", {.create = kRefused, .open_busy = 3}, true,
                 Holds::kNew},
        StepCase{"InPlaceListHeldOpenThroughout", {.create = kRefused, .open_busy = kAlways},
                 false, Holds::kOld, true, 1}),
    testing_support::CaseName());

}  // namespace
}  // namespace brimlow::list_save
