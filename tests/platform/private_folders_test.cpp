// The folder a file lies in, by this system's path rules, and the creation of a folder with
// its missing parents.

#include "platform/private_folders.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/scratch_folder.h"

namespace brimlow {
namespace {

namespace fs = std::filesystem;

struct FolderCase {
  const char* path;
  const char* folder;
};

TEST(PrivateFoldersTest, FolderOfFollowsThisSystemsPathRules) {
  const FolderCase cases[] = {
      {"name", "."},
      {"a/b/name", "a/b"},
      {"/name", "/"},
      {"/", "/"},
      {"/a/", "/a"},
#ifdef _WIN32
      {"C:\\name", "C:\\"},  // the drive's root, not its current folder "C:"
      {"C:/name", "C:/"},
      {"C:\\a\\name", "C:\\a"},
      {"\\name", "\\"},
      {"\\\\server\\share\\name", "\\\\server\\share"},
      {"C:name", "."},
      {"ab\\name", "ab"},
#else
      {"a\\b", "."},  // a backslash is part of a POSIX name
#endif
  };
  for (const FolderCase& c : cases) {
    EXPECT_EQ(private_folders::folder_of(c.path), c.folder) << c.path;
  }
}

class MakeMissingFoldersTest : public ::testing::Test {
 protected:
  testing::ScratchFolder scratch_{"brimlow-folders"};
  const fs::path& root_ = scratch_.path();
};

TEST_F(MakeMissingFoldersTest, CreatesEveryMissingParentAndAcceptsAnExistingFolder) {
  const fs::path deep = root_ / "a" / "b" / "c";
  ASSERT_TRUE(private_folders::make_missing_folders(deep.string()));
  EXPECT_TRUE(fs::is_directory(deep));
  EXPECT_TRUE(private_folders::make_missing_folders(deep.string()));
  EXPECT_TRUE(private_folders::make_missing_folders((root_ / "a" / "d").string() + "/"));
  EXPECT_TRUE(fs::is_directory(root_ / "a" / "d"));
}

TEST_F(MakeMissingFoldersTest, AFileInTheWayOrNoNameIsAFailure) {
  std::ofstream(root_ / "file") << "x";
  EXPECT_FALSE(private_folders::make_missing_folders((root_ / "file").string()));
  EXPECT_FALSE(private_folders::make_missing_folders((root_ / "file" / "below").string()));
  EXPECT_FALSE(private_folders::make_missing_folders(""));
}

}  // namespace
}  // namespace brimlow
