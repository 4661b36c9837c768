// The list file on Windows: GBK names reach the file system as the same characters, a save
// replaces the list whole and leaves nothing beside it, and what must stay untouched does,
// a list another program holds open among them (once it lets go, the save goes through).
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <cstring>
#include <string>
#include <thread>

#include "base/codepage.h"
#include "platform/list_files.h"
#include "tests/support/case_name.h"

namespace brimlow {
namespace {

namespace fs = std::filesystem;

// Bytes a GBK list holds: a double-byte name, the euro byte, a CR LF and a trailing comma.
const std::string kOld = "http://a-much-longer-earlier-list/,\xCD\xF8\xD6\xB7\x80\r\n,";
const std::string kFresh = "http://x/,\xC4\xE3";  // shorter than the old list: cut to size

class Win32ListFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // A folder named in Chinese, so the wide path is exercised on every case.
    folder_ = fs::temp_directory_path() / (std::u8string(u8"列表-") +
                                          std::u8string(info->name(), info->name() + std::strlen(info->name())));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override {
    std::error_code ignored;
    for (const auto& entry : fs::recursive_directory_iterator(folder_, ignored)) {
      fs::permissions(entry.path(), fs::perms::owner_write, fs::perm_options::add, ignored);
    }
    fs::remove_all(folder_, ignored);
  }

  // The path as the window hands it over: GBK text, through the code page into UTF-8.
  static std::string file_system_name(const fs::path& path) {
    const std::u8string utf8 = path.u8string();
    return std::string(utf8.begin(), utf8.end());
  }
  static std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  static void write(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  int entries() const {
    return static_cast<int>(
        std::distance(fs::directory_iterator(folder_), fs::directory_iterator()));
  }

  fs::path folder_;
};

Bytes bytes_of(const std::string& text) { return Bytes(text.begin(), text.end()); }

TEST_F(Win32ListFileTest, GbkNamedListRoundTripsByteForByte) {
  // 网址.txt, spelled in GBK as the program holds it, then as the file system spells it.
  const Text gbk_name = "\xCD\xF8\xD6\xB7.txt";
  const std::string name = file_system_name(folder_) + "\\" + utf8_from_gbk(gbk_name);
  ASSERT_TRUE(save_list_file(name, bytes_of(kOld)));
  EXPECT_TRUE(fs::exists(folder_ / u8"网址.txt"));
  EXPECT_EQ(read(folder_ / u8"网址.txt"), kOld);
  EXPECT_EQ(load_list_file(name), bytes_of(kOld));
}

TEST_F(Win32ListFileTest, SaveReplacesTheWholeListAndLeavesNothingBeside) {
  const fs::path file = folder_ / "list.txt";
  write(file, kOld);
  ASSERT_TRUE(save_list_file(file_system_name(file), bytes_of(kFresh)));
  EXPECT_EQ(read(file), kFresh);
  EXPECT_EQ(entries(), 1);
  // Forward slashes name the same file.
  ASSERT_TRUE(save_list_file(file_system_name(folder_) + "/list.txt", bytes_of(kOld)));
  EXPECT_EQ(read(file), kOld);
  EXPECT_EQ(entries(), 1);
}

TEST_F(Win32ListFileTest, ReadOnlyListStaysAsItWas) {
  const fs::path file = folder_ / "list.txt";
  write(file, kOld);
  fs::permissions(file, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  EXPECT_FALSE(save_list_file(file_system_name(file), bytes_of(kFresh)));
  EXPECT_EQ(read(file), kOld);
  EXPECT_EQ(entries(), 1);
}

// Another program holds the list open without letting others replace it, for `held_ms`.
struct HeldCase {
  const char* name;
  int held_ms;  // -1: for the whole save
  bool saved;
};

class Win32ListFileHeldTest : public Win32ListFileTest,
                              public ::testing::WithParamInterface<HeldCase> {};

TEST_P(Win32ListFileHeldTest, TheListIsSavedOnceLetGoOrLeftAsItWas) {
  const HeldCase& c = GetParam();
  const fs::path file = folder_ / "list.txt";
  write(file, kOld);
  HANDLE held = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  std::thread letting_go;
  if (c.held_ms >= 0) {
    letting_go = std::thread([&] {
      Sleep(static_cast<DWORD>(c.held_ms));
      CloseHandle(held);
    });
  }
  const bool saved = save_list_file(file_system_name(file), bytes_of(kFresh));
  if (letting_go.joinable()) {
    letting_go.join();
  } else {
    CloseHandle(held);
  }
  EXPECT_EQ(saved, c.saved);
  EXPECT_EQ(read(file), c.saved ? kFresh : kOld);
  EXPECT_EQ(entries(), 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, Win32ListFileHeldTest,
                         ::testing::Values(HeldCase{"ThroughoutTheSave", -1, false},
                                           HeldCase{"ForAFifthOfASecond", 200, true}),
                         testing_support::CaseName());

struct RefusedCase {
  const char* name;
  const char* relative;  // under the test folder; "" is the folder itself
};

class Win32ListFileRefusedTest : public Win32ListFileTest,
                                 public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(Win32ListFileRefusedTest, NothingIsWrittenAndNothingIsRead) {
  const RefusedCase& c = GetParam();
  fs::create_directories(folder_ / "sub");
  const std::string target = file_system_name(folder_) + (*c.relative ? "\\" : "") + c.relative;
  EXPECT_FALSE(save_list_file(target, bytes_of(kFresh)));
  EXPECT_TRUE(load_list_file(target).empty());
  EXPECT_EQ(entries(), 1);  // only "sub"
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Win32ListFileRefusedTest,
    ::testing::Values(RefusedCase{"the folder itself", ""},
                      RefusedCase{"a folder", "sub"},
                      RefusedCase{"a missing folder", "missing\\list.txt"},
                      RefusedCase{"the dialog's pattern", "*.txt"},
                      RefusedCase{"a pattern with a question mark", "list?.txt"}),
    testing_support::CaseName());

TEST(Win32ListFileLoadTest, DevicesAndMissingFilesReadAsNoBytes) {
  EXPECT_TRUE(load_list_file("NUL").empty());
  EXPECT_TRUE(load_list_file("CON").empty());
  EXPECT_TRUE(load_list_file("").empty());
  EXPECT_TRUE(load_list_file("C:\\no-such-folder-brimlow\\list.txt").empty());
  EXPECT_FALSE(save_list_file("", bytes_of(kFresh)));
}

}  // namespace
}  // namespace brimlow
