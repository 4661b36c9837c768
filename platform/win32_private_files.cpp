// The private account file on Windows: wide paths (UTF-8 in our code), the user's roaming
// application data folder, the owner-only access list, and the atomic save by a rename over
// the old file. The steps around these calls are in private_file_steps.cpp.
#include <windows.h>
#include <aclapi.h>
#include <knownfolders.h>
#include <objbase.h>
#include <shlobj.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/private_file_steps.h"
#include "platform/private_files.h"
#include "platform/private_folders.h"
#include "platform/win32_file_access.h"
#include "platform/win32_files.h"

namespace brimlow {
namespace {

using private_folders::folder_of;
using private_folders::make_missing_folders;

using win32::FileHandle;
using win32::utf8_path;
using win32::wide_path;

std::string system_error(const std::string& what, DWORD code = GetLastError()) {
  return what + ": Windows error " + std::to_string(code);
}

class OpenedFile : public OpenedPrivateFile {
 public:
  explicit OpenedFile(HANDLE handle) : file_(handle) {}
  bool read_stamp(FileStamp& stamp) override {
    if (!GetFileInformationByHandle(file_.get(), &info_)) return false;
    stamp = win32::file_stamp_of(info_);
    return true;
  }
  bool is_regular() override {
    return GetFileType(file_.get()) == FILE_TYPE_DISK &&
           (info_.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  }
  std::string open_to_others() override {
    std::vector<unsigned char> user = win32::current_user_sid();
    return win32::not_private_to(win32::FileSecurity(file_.get()),
                                 user.empty() ? nullptr : user.data());
  }
  // No one command of the system's mends an access list: make_file_private() does.
  std::string quick_fix() override { return std::string(); }
  bool owned_by_caller() override {
    std::vector<unsigned char> user = win32::current_user_sid();
    const win32::FileSecurity security(file_.get());
    return !user.empty() && security.read() &&
           win32::foreign_owner(security.owner(), user.data()).empty();
  }
  long read(char* buffer, std::size_t size) override {
    DWORD n = 0;
    if (!ReadFile(file_.get(), buffer, static_cast<DWORD>(size), &n, nullptr)) return -1;
    return static_cast<long>(n);
  }
  std::string failure(const std::string& what) override { return system_error(what); }

 private:
  FileHandle file_;
  BY_HANDLE_FILE_INFORMATION info_{};
};

class Save : public PrivateFileSave {
 public:
  Save(const std::string& path, std::wstring target)
      : path_(path), folder_(folder_of(path)), target_(std::move(target)) {}
  std::string make_folders() override {
    return make_missing_folders(folder_) ? std::string()
                                          : system_error("cannot create the folder " + folder_);
  }
  std::string create_temporary() override {
    if (!security_.ready()) return system_error("cannot make an access list for the file");
    // A fresh name beside the target: the process id and the tick, CREATE_NEW refusing a
    // name that is taken. The file is the owner's alone from its creation on.
    const std::wstring stem = target_ + L"." + std::to_wstring(GetCurrentProcessId()) + L"-";
    const ULONGLONG start = GetTickCount64();
    for (unsigned attempt = 0; attempt < 100 && !file_.is_open(); ++attempt) {
      temporary_ = stem + std::to_wstring(start + attempt) + L".tmp";
      file_.reset(CreateFileW(temporary_.c_str(), GENERIC_WRITE | READ_CONTROL, 0,
                              security_.attributes(), CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                              nullptr));
      if (!file_.is_open() && GetLastError() != ERROR_FILE_EXISTS) break;
    }
    if (!file_.is_open()) temporary_.clear();
    return file_.is_open() ? std::string() : system_error("cannot create a file in " + folder_);
  }
  long write(const char* data, std::size_t size) override {
    const auto chunk = static_cast<DWORD>(std::min<std::size_t>(size, std::size_t{1} << 30));
    DWORD written = 0;
    if (!WriteFile(file_.get(), data, chunk, &written, nullptr)) return -1;
    return static_cast<long>(written);
  }
  std::string finish_temporary() override {
    std::string failure = FlushFileBuffers(file_.get()) ? std::string()
                                                        : system_error("cannot write it");
    // A file system without access lists (FAT) would leave the file open to everyone.
    if (failure.empty()) {
      std::vector<unsigned char> user = win32::current_user_sid();
      const std::string open = win32::not_private_to(win32::FileSecurity(file_.get()),
                                                     user.empty() ? nullptr : user.data());
      if (!open.empty()) failure = "it cannot be made private to you in " + folder_ + ": " + open;
    }
    if (!file_.close_file() && failure.empty()) failure = system_error("cannot write it");
    return failure;
  }
  std::string replace_target() override {
    // WRITE_THROUGH: the call returns once the rename is on the disk. The file keeps its
    // own access list on the way.
    if (!MoveFileExW(temporary_.c_str(), target_.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return system_error("cannot rename it to " + path_);
    }
    return std::string();
  }
  void remove_temporary() override {
    file_.reset();
    if (!temporary_.empty()) DeleteFileW(temporary_.c_str());
  }
  std::string failure(const std::string& what) override { return system_error(what); }

 private:
  std::string path_;
  std::string folder_;
  std::wstring target_;
  std::wstring temporary_;
  win32::OwnerOnlySecurity security_;
  FileHandle file_;
};

}  // namespace

namespace private_folders::system {

bool is_separator(char c) { return c == '\\' || c == '/'; }

std::size_t root_length(const std::string& path) {
  if (path.size() >= 3 && path[1] == ':' && is_separator(path[2])) return 3;
  return !path.empty() && is_separator(path[0]) ? 1 : 0;
}

Presence presence_of(const std::string& folder) {
  const std::wstring wide = wide_path(folder);
  if (wide.empty()) return Presence::kOther;  // not a path this system can name
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return Presence::kMissing;
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? Presence::kFolder : Presence::kOther;
}

// A new folder inherits its parent's access list, which in the user's profile is the
// user's own.
bool make_private_folder(const std::string& folder) {
  return CreateDirectoryW(wide_path(folder).c_str(), nullptr) ||
         GetLastError() == ERROR_ALREADY_EXISTS;
}

}  // namespace private_folders::system

std::string user_config_folder() {
  PWSTR roaming = nullptr;
  std::string folder;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_DEFAULT, nullptr,
                                     &roaming)) &&
      roaming != nullptr) {
    folder = utf8_path(roaming);
  }
  CoTaskMemFree(roaming);
  return folder.empty() ? std::string() : path_in_folder(folder, "Brimlow");
}

std::string path_in_folder(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  const bool ends_in_separator = private_folders::system::is_separator(folder.back());
  return ends_in_separator ? folder + name : folder + '\\' + name;
}

namespace private_file_system {

PrivateFileRead read_file(const std::string& path, std::size_t max_bytes, bool private_only) {
  PrivateFileRead result;
  const std::wstring wide = wide_path(path);
  if (wide.empty()) {
    result.status = PrivateFileRead::Status::kFailed;
    result.failure = "its name is not valid UTF-8";
    return result;
  }
  // FILE_SHARE_*: an editor holding the file open must not make it unreadable. GENERIC_READ
  // includes READ_CONTROL, for the access list.
  const HANDLE handle = CreateFileW(wide.c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return result;
    result.status = PrivateFileRead::Status::kFailed;
    result.failure = system_error("cannot open it", code);
    return result;
  }
  OpenedFile file(handle);
  return private_only ? read_opened_private_file(file, max_bytes)
                      : read_opened_file(file, max_bytes);
}

}  // namespace private_file_system

// The largest file the set-up tool's --fix-access writes again (a settings file is far smaller).
constexpr std::size_t kLargestFileToMend = std::size_t{16} << 20;

std::string make_file_private(const std::string& path) {
  const std::wstring wide = wide_path(path);
  if (wide.empty()) return "its name is not valid UTF-8";
  FileHandle file(CreateFileW(wide.c_str(), READ_CONTROL,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.is_open()) return system_error("cannot open it");
  if (GetFileType(file.get()) != FILE_TYPE_DISK) return "it is not a regular file";
  std::vector<unsigned char> user = win32::current_user_sid();
  if (user.empty()) return system_error("cannot tell who runs the program");
  {
    const win32::FileSecurity security(file.get());
    if (!security.read()) return system_error("cannot read its access list", security.error());
    // A new list would not keep another owner from changing it again.
    if (std::string why = win32::foreign_owner(security.owner(), user.data()); !why.empty()) {
      return why + ": put a copy of your own in its place";
    }
  }
  file.reset();
  // The file is written again, byte for byte, through the private save: it gets its list
  // when it is created, as write_private_file() gives every file. Changing the list of the
  // file in place (SetSecurityInfo) is not enough where the system merges the folder's
  // inherited entries back in (seen under Wine with a folder open to everyone).
  const PrivateFileRead old = read_file_as_it_is(path, kLargestFileToMend);
  if (old.status != PrivateFileRead::Status::kRead) {
    return "cannot read it: " + old.failure;
  }
  if (std::string failure = write_private_file(path, old.content); !failure.empty()) {
    return failure;
  }
  // A file system without access lists (FAT) takes the save and stays open to everyone.
  FileHandle saved(CreateFileW(wide.c_str(), READ_CONTROL,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!saved.is_open()) return system_error("cannot open it again");
  const std::string open = win32::not_private_to(win32::FileSecurity(saved.get()), user.data());
  return open.empty() ? std::string() : "it cannot be made private to you: " + open;
}

std::string write_private_file(const std::string& path, const std::string& content) {
  std::wstring target = wide_path(path);
  if (target.empty()) return "its name is not valid UTF-8";
  Save save(path, std::move(target));
  return save_private_file(save, content);
}

}  // namespace brimlow
