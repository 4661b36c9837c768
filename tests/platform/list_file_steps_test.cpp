// The list save's steps on disk. The atomic save flushes the new content before the
// rename and the folder after it, so a power cut at any point leaves either the old list or
// the new one, never the old one brought back after a reported save. The in-place rewrite
// works on a file system that cannot reserve space too, and still fails before it touches
// an old byte.
//
// The program's own fsync, rename, mkstemp and posix_fallocate stand in for the C
// library's (the executable comes first in symbol lookup): they record what they are asked,
// and on request fail as a read-only folder or a file system without reservations does;
// every other call is passed on.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/list_files.h"
#include "tests/support/case_name.h"

namespace {

namespace fs = std::filesystem;

bool recording = false;
std::vector<std::string> disk_steps;
bool refuse_new_files = false;  // mkstemp fails as in a folder that takes no new file
bool no_reservation = false;    // posix_fallocate fails as on a file system without it

std::string path_of(int fd) {
  char path[4096];
  const ssize_t n =
      readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), path, sizeof path - 1);
  return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string("?");
}

template <typename Function>
Function next_definition(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" int fsync(int fd) {
  static const auto real = next_definition<int (*)(int)>("fsync");
  if (recording) {
    struct stat info {};
    const bool folder = fstat(fd, &info) == 0 && S_ISDIR(info.st_mode);
    disk_steps.push_back((folder ? "sync folder " : "sync file ") + path_of(fd));
  }
  return real(fd);
}

extern "C" int rename(const char* from, const char* to) {
  static const auto real = next_definition<int (*)(const char*, const char*)>("rename");
  const int result = real(from, to);
  if (recording && result == 0) disk_steps.push_back(std::string("rename to ") + to);
  return result;
}

extern "C" int mkstemp(char* pattern) {
  static const auto real = next_definition<int (*)(char*)>("mkstemp");
  if (refuse_new_files) {
    errno = EACCES;
    return -1;
  }
  return real(pattern);
}

extern "C" int posix_fallocate(int fd, off_t offset, off_t length) {
  static const auto real = next_definition<int (*)(int, off_t, off_t)>("posix_fallocate");
  return no_reservation ? EOPNOTSUPP : real(fd, offset, length);
}

namespace brimlow {
namespace {

struct SyncCase {
  const char* name;
  bool list_exists;
};

class ListFileSyncTest : public ::testing::TestWithParam<SyncCase> {
 protected:
  void SetUp() override {
    folder_ = fs::path("/tmp") / ("brimlow-sync-" + std::to_string(getpid()) + "-" +
                                  GetParam().name);
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    folder_ = fs::canonical(folder_);
    file_ = folder_ / "list.txt";
  }
  void TearDown() override {
    recording = false;
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  fs::path folder_;
  fs::path file_;
};

TEST_P(ListFileSyncTest, FlushesTheContentBeforeTheRenameAndTheFolderAfterIt) {
  if (GetParam().list_exists) std::ofstream(file_, std::ios::binary) << "http://old/";
  const std::string fresh = "http://a/,http://b/";
  disk_steps.clear();
  recording = true;
  const bool saved = save_list_file(file_.string(), Bytes(fresh.begin(), fresh.end()));
  recording = false;

  ASSERT_TRUE(saved);
  const auto step = [&](const std::string& wanted) {
    return std::find(disk_steps.begin(), disk_steps.end(), wanted) - disk_steps.begin();
  };
  const auto renamed = step("rename to " + file_.string());
  const auto folder_synced = step("sync folder " + folder_.string());
  const auto content_synced =
      std::find_if(disk_steps.begin(), disk_steps.end(),
                   [&](const std::string& s) {
                     return s.rfind("sync file " + file_.string() + ".", 0) == 0;
                   }) -
      disk_steps.begin();
  const auto steps = static_cast<std::ptrdiff_t>(disk_steps.size());
  ASSERT_LT(renamed, steps) << "the list was not renamed into place";
  EXPECT_LT(content_synced, renamed) << "the temporary file was not flushed before the rename";
  EXPECT_LT(folder_synced, steps) << "the folder was never synced";
  EXPECT_GT(folder_synced, renamed) << "the folder was synced before the rename";
  std::ifstream in(file_, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()),
            fresh);
}

INSTANTIATE_TEST_SUITE_P(Cases, ListFileSyncTest,
                         ::testing::Values(SyncCase{"ReplacedList", true},
                                           SyncCase{"NewList", false}),
                         testing_support::CaseName());

}  // namespace
}  // namespace brimlow

namespace brimlow {
namespace {

struct NoReservationCase {
  const char* name;
  std::size_t new_size;
  bool size_limit;  // the process may write files up to the old size and a little more
  bool saved;
};

constexpr std::size_t kOldSize = 4000;

class ListFileInPlaceWithoutReservation : public ::testing::TestWithParam<NoReservationCase> {
 protected:
  void SetUp() override {
    folder_ = fs::path("/tmp") / ("brimlow-reserve-" + std::to_string(getpid()) + "-" +
                                  GetParam().name);
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    file_ = folder_ / "list.txt";
  }
  void TearDown() override {
    refuse_new_files = false;
    no_reservation = false;
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  // Saves in a child, under the case's file-size limit: 0 saved, 1 refused, 2 no limit set.
  int save_in_child(const std::string& fresh, bool size_limit) {
    const pid_t child = fork();
    if (child == 0) {
      const rlimit limit{kOldSize + 500, kOldSize + 500};
      if (size_limit &&
          (signal(SIGXFSZ, SIG_IGN) == SIG_ERR || setrlimit(RLIMIT_FSIZE, &limit) != 0)) {
        _exit(2);
      }
      _exit(save_list_file(file_.string(), Bytes(fresh.begin(), fresh.end())) ? 0 : 1);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
  }

  fs::path folder_;
  fs::path file_;
};

TEST_P(ListFileInPlaceWithoutReservation, SavesWhatFitsAndLeavesTheOldListOtherwise) {
  const NoReservationCase& c = GetParam();
  const std::string old_list(kOldSize, 'o');
  const std::string fresh(c.new_size, 'n');
  std::ofstream(file_, std::ios::binary) << old_list;
  refuse_new_files = true;
  no_reservation = true;

  const int result = save_in_child(fresh, c.size_limit);

  ASSERT_NE(result, 2) << "could not set the file-size limit";
  EXPECT_EQ(result, c.saved ? 0 : 1);
  std::ifstream in(file_, std::ios::binary);
  const std::string now{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  EXPECT_TRUE(now == (c.saved ? fresh : old_list))
      << "the list holds " << now.size() << " bytes, " << std::count(now.begin(), now.end(), 'n')
      << " of them new";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ListFileInPlaceWithoutReservation,
    ::testing::Values(
        // name, new size, file-size limit, saved
        NoReservationCase{"Grows", kOldSize + 3000, false, true},
        NoReservationCase{"Shrinks", kOldSize - 3000, false, true},
        NoReservationCase{"GrowsPastTheFileSizeLimit", kOldSize + 1000, true, false}),
    testing_support::CaseName());

}  // namespace
}  // namespace brimlow
