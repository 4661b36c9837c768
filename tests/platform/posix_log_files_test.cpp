// Where the log lives on POSIX systems, and that its folders and file are the user's alone.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>

#include "platform/log_files.h"

namespace brimlow {
namespace {

namespace fs = std::filesystem;

// Sets or clears one environment variable for the scope, then puts it back.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  // Puts back the value saved at construction, or unsets the variable if it had none; in the loop
  // below `home` is destroyed before `xdg`, so the two are restored in reverse order.
  ~ScopedEnvironment() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  // Copying is deleted so exactly one object owns the restore; a copy would put the variable back
  // a second time at its own end.
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(PosixLogFilesTest, StateFolderFollowsXdgStateHomeElseTheHomeFolder) {
  struct Case {
    const char* xdg_state_home;  // nullptr: not set
    const char* home;
    std::string expected;
  };
  // An absolute XDG_STATE_HOME gives "<it>/brimlow". An unset, empty or relative one falls back to
  // "<HOME>/.local/state/brimlow". With HOME empty or unset there is no folder, and the result is
  // the empty string.
  const Case cases[] = {
      {"/srv/state", "/home/li", "/srv/state/brimlow"},
      {nullptr, "/home/li", "/home/li/.local/state/brimlow"},
      {"", "/home/li", "/home/li/.local/state/brimlow"},
      {"relative/state", "/home/li", "/home/li/.local/state/brimlow"},  // not absolute: ignored
      {nullptr, "", ""},
      {nullptr, nullptr, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.xdg_state_home ? c.xdg_state_home : "(unset)") + " / " +
                 (c.home ? c.home : "(unset)"));
    const ScopedEnvironment xdg("XDG_STATE_HOME", c.xdg_state_home);
    const ScopedEnvironment home("HOME", c.home);
    EXPECT_EQ(user_state_folder(), c.expected);
  }
}

TEST(PosixLogFilesTest, NewFoldersAndTheFileAreTheUsersAloneWhateverTheUmask) {
  std::string pattern = (fs::temp_directory_path() / "brimlow-log-XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const fs::path root = pattern;
  // With umask 0 nothing is masked off, so the 0700 and 0600 checked below must come from the log
  // code itself. The old umask is put back before the ASSERT, so a failure cannot leave the
  // process at umask 0.
  const mode_t old_umask = umask(0);
  const fs::path log = root / "state" / "brimlow" / "brimlow.log";
  const std::string failure = append_log_line(log.string(), "line\n");
  umask(old_umask);
  ASSERT_EQ(failure, "");
  const auto mode_of = [](const fs::path& path) {
    struct stat status {};
    stat(path.c_str(), &status);
    // Keeps the permission, setuid, setgid and sticky bits and drops the file-type bits. A failed
    // stat leaves the zeroed struct, so the mode reads 0 and the checks fail.
    return status.st_mode & 07777;
  };
  EXPECT_EQ(mode_of(root / "state"), 0700u);
  EXPECT_EQ(mode_of(root / "state" / "brimlow"), 0700u);
  EXPECT_EQ(mode_of(log), 0600u);
  fs::remove_all(root);
}

}  // namespace
}  // namespace brimlow
