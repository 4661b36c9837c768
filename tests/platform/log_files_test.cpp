// The log file on every system: lines land whole and in order, the file stays under its
// limit with exactly one older copy, and a log that cannot be written only says so.

#include "platform/log_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/scratch_folder.h"

namespace brimlow {
namespace {

namespace fs = std::filesystem;

class LogFilesTest : public ::testing::Test {
 protected:
  static std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  static std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  testing::ScratchFolder scratch_{"brimlow-log"};
  const fs::path& root_ = scratch_.path();
};

// "line 0007 ....\n", every line exactly `width` bytes, so a cut line shows.
std::string numbered_line(int number, std::size_t width) {
  std::string line = "line " + std::to_string(10000 + number).substr(1) + ' ';
  line.resize(width - 1, 'x');
  return line + '\n';
}

TEST_F(LogFilesTest, CreatesTheFolderAndAppendsLinesInOrder) {
  const fs::path log = root_ / "state" / "brimlow" / "brimlow.log";
  ASSERT_EQ(append_log_line(log.string(), "first\n"), "");
  ASSERT_EQ(append_log_line(log.string(), "second\n"), "");
  EXPECT_EQ(read(log), "first\nsecond\n");
  EXPECT_FALSE(fs::exists(older_log_file(log.string())));
}

TEST_F(LogFilesTest, MovesTheFileAsideBeforeALineWouldPassTheLimitAndKeepsOneOlderCopy) {
  const fs::path log = root_ / "brimlow.log";
  const std::string older = older_log_file(log.string());
  constexpr std::size_t kWidth = 50;
  constexpr std::int64_t kLimit = 10 * kWidth;  // ten lines fit exactly
  struct Step {
    int lines_written;
    std::size_t lines_in_file;
    std::size_t lines_in_older;  // 0: no older copy yet
    int first_in_older;
  };
  const Step steps[] = {
      {10, 10, 0, 0},   // at the limit, not past it: no move yet
      {11, 1, 10, 0},   // the eleventh line would pass it
      {20, 10, 10, 0},
      {21, 1, 10, 10},  // the second move replaces the first older copy
      {35, 5, 10, 20},
  };
  int written = 0;
  for (const Step& step : steps) {
    for (; written < step.lines_written; ++written) {
      ASSERT_EQ(append_log_line(log.string(), numbered_line(written, kWidth), kLimit), "");
    }
    SCOPED_TRACE("after " + std::to_string(written) + " lines");
    const std::vector<std::string> current = lines_of(read(log));
    ASSERT_EQ(current.size(), step.lines_in_file);
    EXPECT_LE(static_cast<std::int64_t>(fs::file_size(log)), kLimit);
    // The current file ends with the newest line, whole.
    EXPECT_EQ(current.back() + '\n', numbered_line(written - 1, kWidth));
    if (step.lines_in_older == 0) {
      EXPECT_FALSE(fs::exists(older));
      continue;
    }
    const std::vector<std::string> kept = lines_of(read(older));
    ASSERT_EQ(kept.size(), step.lines_in_older);
    for (std::size_t i = 0; i < kept.size(); ++i) {
      EXPECT_EQ(kept[i] + '\n', numbered_line(step.first_in_older + static_cast<int>(i), kWidth));
    }
    // Nothing but the log and its one older copy.
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(root_)) ++entries;
    EXPECT_EQ(entries, 2);
  }
}

TEST_F(LogFilesTest, ALineLongerThanTheLimitStillGoesIntoAnEmptyFileWhole) {
  const fs::path log = root_ / "brimlow.log";
  const std::string long_line = numbered_line(1, 300);
  ASSERT_EQ(append_log_line(log.string(), long_line, 100), "");
  EXPECT_EQ(read(log), long_line);
  ASSERT_EQ(append_log_line(log.string(), "next\n", 100), "");
  EXPECT_EQ(read(log), "next\n");
  EXPECT_EQ(read(older_log_file(log.string())), long_line);
}

TEST_F(LogFilesTest, ALogThatCannotBeWrittenOnlySaysWhy) {
  // A folder that cannot be made (a file stands in its place), and a log that is a folder.
  std::ofstream(root_ / "state", std::ios::binary) << "a file, not a folder\n";
  const fs::path in_file = root_ / "state" / "brimlow" / "brimlow.log";
  const fs::path is_folder = root_ / "log-folder";
  fs::create_directories(is_folder);
  for (const fs::path& log : {in_file, is_folder}) {
    SCOPED_TRACE(log.string());
    EXPECT_NE(append_log_line(log.string(), "lost\n"), "");
  }
  EXPECT_EQ(read(root_ / "state"), "a file, not a folder\n");
  EXPECT_NE(append_log_line("", "lost\n"), "");
}

}  // namespace
}  // namespace brimlow
