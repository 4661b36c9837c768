// The account file's store on Windows: written with an access list for its owner alone
// (nothing inherited from the folder), and read only while its access list lets nobody but
// its owner, SYSTEM and the Administrators read or change it. The table of access lists is
// judged as built in memory; Wine keeps on its files only what their mode bits can say, so
// the reader on real files is shown with the lists Wine keeps.

#include <windows.h>
#include <aclapi.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/private_files.h"
#include "platform/win32_file_access.h"
#include "tests/support/case_name.h"

namespace brimlow {
namespace {

namespace fs = std::filesystem;
using Sid = std::vector<unsigned char>;

Sid well_known(WELL_KNOWN_SID_TYPE type) {
  Sid sid(SECURITY_MAX_SID_SIZE);
  DWORD size = static_cast<DWORD>(sid.size());
  EXPECT_TRUE(CreateWellKnownSid(type, nullptr, sid.data(), &size));
  sid.resize(size);
  return sid;
}

// A user of the machine who is not the one running the tests.
Sid another_user() {
  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  PSID sid = nullptr;
  EXPECT_TRUE(AllocateAndInitializeSid(&nt, 5, SECURITY_NT_NON_UNIQUE, 11, 22, 33, 1999, 0, 0, 0,
                                       &sid));
  const auto* bytes = static_cast<const unsigned char*>(sid);
  Sid copy(bytes, bytes + GetLengthSid(sid));
  FreeSid(sid);
  return copy;
}

enum class Who { kMe, kSystem, kAdministrators, kEveryone, kUsers, kAuthenticated, kOther };

Sid sid_of(Who who) {
  switch (who) {
    case Who::kMe: return win32::current_user_sid();
    case Who::kSystem: return well_known(WinLocalSystemSid);
    case Who::kAdministrators: return well_known(WinBuiltinAdministratorsSid);
    case Who::kEveryone: return well_known(WinWorldSid);
    case Who::kUsers: return well_known(WinBuiltinUsersSid);
    case Who::kAuthenticated: return well_known(WinAuthenticatedUserSid);
    case Who::kOther: return another_user();
  }
  return {};
}

struct Entry {
  bool allow;
  Who who;
  ACCESS_MASK rights;
  BYTE flags = 0;
};

// An access list in memory, in the order given.
class Acl {
 public:
  explicit Acl(const std::vector<Entry>& entries) {
    std::vector<Sid> sids;
    DWORD size = sizeof(ACL);
    for (const Entry& e : entries) {
      sids.push_back(sid_of(e.who));
      size += sizeof(ACCESS_ALLOWED_ACE) + static_cast<DWORD>(sids.back().size());
    }
    bytes_.resize(size);
    EXPECT_TRUE(InitializeAcl(get(), size, ACL_REVISION));
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const Entry& e = entries[i];
      const BOOL added =
          e.allow ? AddAccessAllowedAceEx(get(), ACL_REVISION, e.flags, e.rights, sids[i].data())
                  : AddAccessDeniedAceEx(get(), ACL_REVISION, e.flags, e.rights, sids[i].data());
      EXPECT_TRUE(added);
    }
  }
  PACL get() { return reinterpret_cast<PACL>(bytes_.data()); }

 private:
  std::vector<unsigned char> bytes_;
};

const std::vector<Entry> kMine = {{true, Who::kMe, FILE_ALL_ACCESS}};

struct AccessCase {
  const char* name;
  std::vector<Entry> entries;  // after the owner's own entry
  const char* refused_for;     // a piece of the reason; empty when the file is private
};

void PrintTo(const AccessCase& c, std::ostream* out) { *out << c.name; }

std::vector<Entry> with_mine(const std::vector<Entry>& entries) {
  std::vector<Entry> all = kMine;
  all.insert(all.end(), entries.begin(), entries.end());
  return all;
}

class Win32FileAccessTest : public ::testing::TestWithParam<AccessCase> {};

TEST_P(Win32FileAccessTest, TheDecisionOnABuiltAccessList) {
  const AccessCase& c = GetParam();
  Sid me = win32::current_user_sid();
  ASSERT_FALSE(me.empty());
  Acl acl(with_mine(c.entries));
  const std::string why = win32::others_with_access(acl.get(), me.data(), me.data());
  if (c.refused_for[0] == '\0') {
    EXPECT_EQ(why, "");
  } else {
    EXPECT_NE(why.find(c.refused_for), std::string::npos) << why;
  }
}

INSTANTIATE_TEST_SUITE_P(
    AccessLists, Win32FileAccessTest,
    ::testing::Values(
        AccessCase{"owner alone", {}, ""},
        AccessCase{"system and administrators too",
                   {{true, Who::kSystem, FILE_ALL_ACCESS},
                    {true, Who::kAdministrators, GENERIC_ALL}},
                   ""},
        AccessCase{"everyone reads", {{true, Who::kEveryone, FILE_GENERIC_READ}},
                   "Everyone may read it"},
        AccessCase{"users write", {{true, Who::kUsers, FILE_WRITE_DATA}}, "may change it"},
        AccessCase{"generic read for users", {{true, Who::kUsers, GENERIC_READ}}, "may read it"},
        AccessCase{"another user may change the list",
                   {{true, Who::kOther, WRITE_DAC}}, "may change it"},
        AccessCase{"authenticated users modify",
                   {{true, Who::kAuthenticated, FILE_GENERIC_READ | FILE_GENERIC_WRITE}},
                   "may read and change it"},
        AccessCase{"attributes only", {{true, Who::kEveryone, FILE_READ_ATTRIBUTES | READ_CONTROL}},
                   ""},
        AccessCase{"everyone denied first",
                   {{false, Who::kEveryone, GENERIC_ALL}, {true, Who::kUsers, GENERIC_READ}}, ""},
        AccessCase{"a denial for others does not cover everyone",
                   {{false, Who::kUsers, GENERIC_ALL}, {true, Who::kEveryone, FILE_READ_DATA}},
                   "may read it"},
        AccessCase{"a denial after the grant is too late",
                   {{true, Who::kUsers, FILE_READ_DATA}, {false, Who::kUsers, FILE_READ_DATA}},
                   "may read it"},
        AccessCase{"only for what a folder holds",
                   {{true, Who::kEveryone, GENERIC_ALL, OBJECT_INHERIT_ACE | INHERIT_ONLY_ACE}},
                   ""}),
    testing_support::CaseName());

TEST(Win32FileAccessOwnerTest, NoListLetsEveryoneInAndOnlyTheUserOrTheSystemMayOwnIt) {
  Sid me = win32::current_user_sid();
  Sid other = another_user();
  Sid administrators = well_known(WinBuiltinAdministratorsSid);
  Sid system = well_known(WinLocalSystemSid);
  EXPECT_NE(win32::others_with_access(nullptr, me.data(), me.data()).find("no access list"),
            std::string::npos);
  EXPECT_EQ(win32::foreign_owner(me.data(), me.data()), "");
  EXPECT_EQ(win32::foreign_owner(administrators.data(), me.data()), "");
  EXPECT_EQ(win32::foreign_owner(system.data(), me.data()), "");
  EXPECT_NE(win32::foreign_owner(other.data(), me.data()).find("belongs to"), std::string::npos);
  EXPECT_NE(win32::foreign_owner(nullptr, me.data()), "");
  // Another user who owns the file counts as "its owner" for the list, yet is refused.
  Acl acl({{true, Who::kOther, FILE_ALL_ACCESS}});
  EXPECT_EQ(win32::others_with_access(acl.get(), other.data(), me.data()), "");
}

class Win32PrivateFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() /
              ("brimlow-private-" + std::to_string(GetCurrentProcessId()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  // The folder lets Everyone read and change what is made in it (a second drive's root).
  void open_the_folder_to_everyone() {
    Acl acl({{true, Who::kMe, FILE_ALL_ACCESS, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE},
             {true, Who::kEveryone, FILE_GENERIC_READ | FILE_GENERIC_WRITE,
              OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE}});
    ASSERT_EQ(SetNamedSecurityInfoW(const_cast<wchar_t*>(folder_.wstring().c_str()),
                                    SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                    acl.get(), nullptr),
              static_cast<DWORD>(ERROR_SUCCESS));
  }

  fs::path folder_;
};

// What the writer creates its file with: the user as owner, one entry for the user, and
// protected, so that nothing of the folder's list is merged in.
TEST(Win32OwnerOnlySecurityTest, OwnsAndAdmitsTheUserAloneAndInheritsNothing) {
  win32::OwnerOnlySecurity security;
  ASSERT_TRUE(security.ready());
  SECURITY_ATTRIBUTES* attributes = security.attributes();
  ASSERT_NE(attributes, nullptr);
  EXPECT_FALSE(attributes->bInheritHandle);
  const PSECURITY_DESCRIPTOR descriptor = attributes->lpSecurityDescriptor;
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  ASSERT_TRUE(GetSecurityDescriptorControl(descriptor, &control, &revision));
  EXPECT_NE(control & SE_DACL_PROTECTED, 0);
  BOOL present = FALSE;
  BOOL defaulted = TRUE;
  PACL dacl = nullptr;
  ASSERT_TRUE(GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted));
  EXPECT_TRUE(present);
  EXPECT_FALSE(defaulted);
  ASSERT_NE(dacl, nullptr);
  ASSERT_EQ(dacl->AceCount, 1);
  void* entry = nullptr;
  ASSERT_TRUE(GetAce(dacl, 0, &entry));
  const auto* ace = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
  EXPECT_EQ(ace->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
  EXPECT_EQ(ace->Header.AceFlags, 0);
  EXPECT_EQ(ace->Mask, static_cast<ACCESS_MASK>(FILE_ALL_ACCESS));
  Sid me = win32::current_user_sid();
  EXPECT_TRUE(EqualSid(PSID(const_cast<DWORD*>(&ace->SidStart)), me.data()));
  PSID owner = nullptr;
  ASSERT_TRUE(GetSecurityDescriptorOwner(descriptor, &owner, &defaulted));
  EXPECT_TRUE(EqualSid(owner, me.data()));
}

// In a folder whose list lets Everyone read and change what is made in it (a second drive's
// root): a file made the ordinary way is refused, the writer's file is read.
TEST_F(Win32PrivateFilesTest, TheWrittenFileIsPrivateWhateverTheFolderGives) {
  open_the_folder_to_everyone();
  const fs::path plain = folder_ / "plain.conf";
  std::ofstream(plain) << "secret\n";
  const PrivateFileRead refused = read_private_file(plain.string(), 1024);
  EXPECT_EQ(refused.status, PrivateFileRead::Status::kOpenToOthers);
  EXPECT_NE(refused.failure.find("Everyone may"), std::string::npos)
      << refused.failure;

  const fs::path file = folder_ / "mail.conf";
  ASSERT_EQ(write_private_file(file.string(), "host = a\n"), "");
  const PrivateFileRead read = read_private_file(file.string(), 1024);
  EXPECT_EQ(read.status, PrivateFileRead::Status::kRead) << read.failure;
  EXPECT_EQ(read.content, "host = a\n");

  // Written again over the file others could read: private now, nothing left beside it.
  ASSERT_EQ(write_private_file(plain.string(), "new\n"), "");
  const PrivateFileRead rewritten = read_private_file(plain.string(), 1024);
  EXPECT_EQ(rewritten.status, PrivateFileRead::Status::kRead) << rewritten.failure;
  EXPECT_EQ(rewritten.content, "new\n");
  int entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder_)) ++entries;
  EXPECT_EQ(entries, 2);
}

// A file others may read is made private where it lies (the set-up tool's --fix-access): the
// user's entry alone, protected, and not a byte changed; the copy for a backup reads it
// before that, whoever else may.
TEST_F(Win32PrivateFilesTest, MakingAFilePrivateMendsItsListAndKeepsEveryByte) {
  open_the_folder_to_everyone();
  const fs::path file = folder_ / "brimlow.conf";
  const std::string content = "wecom_webhook = k\r\n\xEF\xBB\xBFsecret\n";
  std::ofstream(file, std::ios::binary) << content;
  const PrivateFileRead refused = read_private_file(file.string(), 1024);
  ASSERT_EQ(refused.status, PrivateFileRead::Status::kOpenToOthers);
  EXPECT_TRUE(refused.owned_by_caller);
  EXPECT_EQ(refused.quick_fix, "");
  const PrivateFileRead copy = read_file_as_it_is(file.string(), 1024);
  EXPECT_EQ(copy.status, PrivateFileRead::Status::kRead) << copy.failure;
  EXPECT_EQ(copy.content, content);

  ASSERT_EQ(make_file_private(file.string()), "");
  const PrivateFileRead read = read_private_file(file.string(), 1024);
  EXPECT_EQ(read.status, PrivateFileRead::Status::kRead) << read.failure;
  EXPECT_EQ(read.content, content);
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_EQ(GetNamedSecurityInfoW(file.wstring().c_str(), SE_FILE_OBJECT,
                                  DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                                  &descriptor),
            static_cast<DWORD>(ERROR_SUCCESS));
  // The list allows the user, and nobody the folder let in: no entry for Everyone is left,
  // inherited or not. (Windows also marks the list protected and keeps the one entry; Wine
  // adds an entry of its own and drops the mark, so those are not asserted here.)
  ASSERT_NE(dacl, nullptr);
  const Sid me = sid_of(Who::kMe);
  const Sid everyone = sid_of(Who::kEveryone);
  bool allows_me = false;
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    ASSERT_TRUE(GetAce(dacl, i, &ace));
    if (static_cast<ACE_HEADER*>(ace)->AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
    PSID sid = &static_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart;
    EXPECT_FALSE(EqualSid(sid, const_cast<unsigned char*>(everyone.data()))) << "entry " << i;
    if (EqualSid(sid, const_cast<unsigned char*>(me.data()))) allows_me = true;
  }
  EXPECT_TRUE(allows_me);
  LocalFree(descriptor);

  EXPECT_NE(make_file_private((folder_ / "missing.conf").string()), "");
}

// The reader judges the list the file has now: set after the writer, it is refused or read.
TEST_F(Win32PrivateFilesTest, TheReaderJudgesTheAccessListTheFileHas) {
  struct FileCase {
    const char* name;
    std::vector<Entry> entries;  // after the owner's own entry
    const char* refused_for;     // empty when read
  };
  const FileCase cases[] = {
      {"everyone reads", {{true, Who::kEveryone, FILE_GENERIC_READ}}, "Everyone may read it"},
      {"everyone denied first",
       {{false, Who::kEveryone, GENERIC_ALL}, {true, Who::kUsers, GENERIC_READ}},
       ""},
      {"a denial for others does not cover everyone",
       {{false, Who::kUsers, GENERIC_ALL}, {true, Who::kEveryone, FILE_READ_DATA}},
       "Everyone may read it"},
  };
  const fs::path file = folder_ / "mail.conf";
  const std::wstring wide = file.wstring();
  for (const FileCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(write_private_file(file.string(), "secret\n"), "");
    Acl acl(with_mine(c.entries));
    ASSERT_EQ(SetNamedSecurityInfoW(const_cast<wchar_t*>(wide.c_str()), SE_FILE_OBJECT,
                                    DACL_SECURITY_INFORMATION |
                                        PROTECTED_DACL_SECURITY_INFORMATION,
                                    nullptr, nullptr, acl.get(), nullptr),
              static_cast<DWORD>(ERROR_SUCCESS));
    const PrivateFileRead read = read_private_file(file.string(), 1024);
    if (c.refused_for[0] == '\0') {
      EXPECT_EQ(read.status, PrivateFileRead::Status::kRead) << read.failure;
      EXPECT_EQ(read.content, "secret\n");
    } else {
      EXPECT_EQ(read.status, PrivateFileRead::Status::kOpenToOthers);
      EXPECT_NE(read.failure.find(c.refused_for), std::string::npos) << read.failure;
      EXPECT_TRUE(read.content.empty());
      EXPECT_EQ(read.quick_fix, "");
    }
  }
}

}  // namespace
}  // namespace brimlow
