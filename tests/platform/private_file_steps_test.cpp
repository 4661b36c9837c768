// The private file's shared steps with each system call played by a script: the order of
// the read's refusals and the save's clean-up after every step that can fail. The same
// table runs on both systems (their files give only the calls).

#include "platform/private_file_steps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/case_name.h"

namespace brimlow {
namespace {

// A save whose steps fail where the case says, recording what was done.
class ScriptedSave : public PrivateFileSave {
 public:
  explicit ScriptedSave(std::string failing) : failing_(std::move(failing)) {}
  std::string make_folders() override { return step("folders"); }
  std::string create_temporary() override {
    const std::string failure = step("create");
    temporary_exists = failure.empty();
    return failure;
  }
  long write(const char* data, std::size_t size) override {
    if (failing_ == "write") return -1;
    // Short writes, so the loop must go on where the last one stopped.
    const std::size_t n = std::min<std::size_t>(size, 3);
    written.append(data, n);
    return static_cast<long>(n);
  }
  std::string finish_temporary() override {
    temporary_open = false;
    return step("finish");
  }
  std::string replace_target() override {
    const std::string failure = step("replace");
    if (failure.empty()) {
      target = written;
      temporary_exists = false;
    }
    return failure;
  }
  void remove_temporary() override {
    EXPECT_FALSE(temporary_open) << "removed while still open";
    temporary_exists = false;
  }
  std::string failure(const std::string& what) override { return what + ": scripted"; }

  std::string written;
  std::string target = "old";
  bool temporary_exists = false;
  bool temporary_open = true;

 private:
  std::string step(const std::string& name) { return name == failing_ ? name + " failed" : ""; }
  std::string failing_;
};

struct SaveCase {
  const char* name;
  const char* failing;  // the step that fails; empty for none
  const char* failure;  // the save's result
};

void PrintTo(const SaveCase& c, std::ostream* out) { *out << c.name; }

class PrivateFileSaveStepsTest : public ::testing::TestWithParam<SaveCase> {};

TEST_P(PrivateFileSaveStepsTest, LeavesTheOldOrTheNewFileAndNoTemporary) {
  const SaveCase& c = GetParam();
  ScriptedSave save(c.failing);
  EXPECT_EQ(save_private_file(save, "host = a\npassword = b\n"), c.failure);
  EXPECT_FALSE(save.temporary_exists);
  EXPECT_EQ(save.target, c.failure[0] == '\0' ? "host = a\npassword = b\n" : "old");
}

INSTANTIATE_TEST_SUITE_P(
    Steps, PrivateFileSaveStepsTest,
    ::testing::Values(SaveCase{"all well", "", ""},
                      SaveCase{"no folder", "folders", "folders failed"},
                      SaveCase{"no temporary", "create", "create failed"},
                      SaveCase{"write fails", "write", "cannot write it: scripted"},
                      SaveCase{"sync or privacy fails", "finish", "finish failed"},
                      SaveCase{"rename fails", "replace", "replace failed"}),
    testing_support::CaseName());

// A file as the read's steps see it, with the answers the case gives.
class ScriptedFile : public OpenedPrivateFile {
 public:
  bool stamp_ok = true;
  bool regular = true;
  std::string others;
  std::string content = "secret\n";
  std::int64_t size = 7;
  bool read_fails = false;
  bool read_called = false;

  bool read_stamp(FileStamp& stamp) override {
    stamp.size = size;
    return stamp_ok;
  }
  bool is_regular() override { return regular; }
  std::string open_to_others() override { return others; }
  std::string quick_fix() override { return "chmod 600 f"; }
  bool owned_by_caller() override { return true; }
  long read(char* buffer, std::size_t buffer_size) override {
    read_called = true;
    if (read_fails) return -1;
    const std::size_t n = std::min(buffer_size, content.size() - offset_);
    std::copy_n(content.data() + offset_, n, buffer);
    offset_ += n;
    return static_cast<long>(n);
  }
  std::string failure(const std::string& what) override { return what + ": scripted"; }

 private:
  std::size_t offset_ = 0;
};

TEST(PrivateFileReadStepsTest, RefusesBeforeReadingAndNeverKeepsPartOfTheContent) {
  using Status = PrivateFileRead::Status;
  ScriptedFile file;
  PrivateFileRead read = read_opened_private_file(file, 64);
  EXPECT_EQ(read.status, Status::kRead);
  EXPECT_EQ(read.content, "secret\n");

  ScriptedFile open;
  open.others = "its mode 0644 lets group or others read or write it";
  read = read_opened_private_file(open, 64);
  EXPECT_EQ(read.status, Status::kOpenToOthers);
  EXPECT_EQ(read.failure, open.others);
  EXPECT_EQ(read.quick_fix, "chmod 600 f");
  EXPECT_FALSE(open.read_called) << "an open file's secret was read";

  ScriptedFile folder;
  folder.regular = false;
  folder.others = "not asked";
  read = read_opened_private_file(folder, 64);
  EXPECT_EQ(read.status, Status::kFailed);
  EXPECT_EQ(read.failure, "it is not a regular file");

  ScriptedFile large;
  large.size = 65;
  read = read_opened_private_file(large, 64);
  EXPECT_EQ(read.status, Status::kFailed);
  EXPECT_FALSE(large.read_called);

  // Grown past the limit between its status and its read.
  ScriptedFile growing;
  growing.content = std::string(100, 'x');
  read = read_opened_private_file(growing, 64);
  EXPECT_EQ(read.status, Status::kFailed);
  EXPECT_TRUE(read.content.empty());

  ScriptedFile unreadable;
  unreadable.read_fails = true;
  read = read_opened_private_file(unreadable, 64);
  EXPECT_EQ(read.status, Status::kFailed);
  EXPECT_EQ(read.failure, "cannot read it: scripted");

  ScriptedFile no_status;
  no_status.stamp_ok = false;
  EXPECT_EQ(read_opened_private_file(no_status, 64).failure, "cannot read its status: scripted");
}

}  // namespace
}  // namespace brimlow
