// The private account file on Windows: wide paths (UTF-8 in our code), the user's roaming
// application data folder, and the atomic save by a rename over the old file.
#include <windows.h>
#include <knownfolders.h>
#include <objbase.h>
#include <shlobj.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

#include "platform/private_files.h"
#include "platform/win32_files.h"

namespace brimlow {
namespace {

using win32::FileHandle;
using win32::utf8_path;
using win32::wide_path;

std::string system_error(const std::string& what, DWORD code = GetLastError()) {
  return what + ": Windows error " + std::to_string(code);
}

FileStamp stamp_of(const BY_HANDLE_FILE_INFORMATION& info) {
  FileStamp stamp;
  stamp.device = info.dwVolumeSerialNumber;
  stamp.inode = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  stamp.size = static_cast<std::int64_t>((static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) |
                                         info.nFileSizeLow);
  const std::uint64_t ticks =
      (static_cast<std::uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
      info.ftLastWriteTime.dwLowDateTime;
  stamp.modified_ns = static_cast<std::int64_t>(ticks) * 100;  // 100 ns ticks
  stamp.mode = info.dwFileAttributes;
  return stamp;
}

bool is_separator(char c) { return c == '\\' || c == '/'; }

std::string folder_of(const std::string& path) {
  const std::size_t slash = path.find_last_of("\\/");
  if (slash == std::string::npos) return ".";
  // "C:\name" lies in "C:\", not in the drive's current folder "C:".
  if (slash == 0 || (slash == 2 && path[1] == ':')) return path.substr(0, slash + 1);
  return path.substr(0, slash);
}

bool is_folder(const std::wstring& folder) {
  const DWORD attributes = GetFileAttributesW(folder.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Creates `folder` and its missing parents. A new folder inherits its parent's access list,
// which in the user's profile is the user's own.
bool make_folders(const std::string& folder) {
  if (folder.empty()) return false;
  const std::wstring wide = wide_path(folder);
  if (wide.empty()) return false;
  if (is_folder(wide)) return true;
  std::string parent = folder;
  while (!parent.empty() && is_separator(parent.back())) parent.pop_back();
  const std::size_t slash = parent.find_last_of("\\/");
  if (slash != std::string::npos && slash > 0) {
    const std::string up = folder_of(parent);
    if (up != parent && !make_folders(up)) return false;
  }
  return CreateDirectoryW(wide.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
}

bool write_all(HANDLE handle, const std::string& content) {
  std::size_t done = 0;
  while (done < content.size()) {
    const auto chunk =
        static_cast<DWORD>(std::min<std::size_t>(content.size() - done, std::size_t{1} << 30));
    DWORD written = 0;
    if (!WriteFile(handle, content.data() + done, chunk, &written, nullptr) || written == 0) {
      return false;
    }
    done += written;
  }
  return true;
}

}  // namespace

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
  return is_separator(folder.back()) ? folder + name : folder + '\\' + name;
}

PrivateFileRead read_private_file(const std::string& path, std::size_t max_bytes) {
  PrivateFileRead result;
  const std::wstring wide = wide_path(path);
  if (wide.empty()) {
    result.status = PrivateFileRead::Status::kFailed;
    result.failure = "its name is not valid UTF-8";
    return result;
  }
  // FILE_SHARE_*: an editor holding the file open must not make it unreadable.
  FileHandle file(CreateFileW(wide.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.is_open()) {
    const DWORD code = GetLastError();
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return result;
    result.status = PrivateFileRead::Status::kFailed;
    result.failure = system_error("cannot open it", code);
    return result;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(file.get(), &info)) {
    result.status = PrivateFileRead::Status::kFailed;
    result.failure = system_error("cannot read its status");
    return result;
  }
  result.stamp = stamp_of(info);
  if (GetFileType(file.get()) != FILE_TYPE_DISK ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    result.status = PrivateFileRead::Status::kFailed;
    result.failure = "it is not a regular file";
    return result;
  }
  // No mode bits to check here: a file in the user's profile carries the profile's access
  // list, which admits the user, the administrators and the system only. So the file is
  // taken as private, never kOpenToOthers.
  if (static_cast<std::uint64_t>(result.stamp.size) > max_bytes) {
    result.status = PrivateFileRead::Status::kFailed;
    result.failure = "it is larger than " + std::to_string(max_bytes) + " bytes";
    return result;
  }
  char chunk[4096];
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(file.get(), chunk, sizeof chunk, &n, nullptr)) {
      result.status = PrivateFileRead::Status::kFailed;
      result.failure = system_error("cannot read it");
      result.content.clear();
      return result;
    }
    if (n == 0) break;
    result.content.append(chunk, n);
    if (result.content.size() > max_bytes) {
      result.status = PrivateFileRead::Status::kFailed;
      result.failure = "it is larger than " + std::to_string(max_bytes) + " bytes";
      result.content.clear();
      return result;
    }
  }
  result.status = PrivateFileRead::Status::kRead;
  return result;
}

std::string write_private_file(const std::string& path, const std::string& content) {
  const std::wstring target = wide_path(path);
  if (target.empty()) return "its name is not valid UTF-8";
  const std::string folder = folder_of(path);
  if (!make_folders(folder)) return system_error("cannot create the folder " + folder);

  // A fresh name beside the target: the process id and the tick, CREATE_NEW refusing a
  // name that is taken.
  const std::wstring stem = target + L"." + std::to_wstring(GetCurrentProcessId()) + L"-";
  const ULONGLONG start = GetTickCount64();
  std::wstring temporary;
  FileHandle file;
  for (unsigned attempt = 0; attempt < 100 && !file.is_open(); ++attempt) {
    temporary = stem + std::to_wstring(start + attempt) + L".tmp";
    file.reset(CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.is_open() && GetLastError() != ERROR_FILE_EXISTS) break;
  }
  if (!file.is_open()) return system_error("cannot create a file in " + folder);

  const bool written = write_all(file.get(), content) && FlushFileBuffers(file.get());
  const std::string write_failure = written ? std::string() : system_error("cannot write it");
  if (!file.close_file() && written) {
    const std::string failure = system_error("cannot write it");
    DeleteFileW(temporary.c_str());
    return failure;
  }
  if (!written) {
    DeleteFileW(temporary.c_str());
    return write_failure;
  }
  // WRITE_THROUGH: the call returns once the rename is on the disk.
  if (!MoveFileExW(temporary.c_str(), target.c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    const std::string failure = system_error("cannot rename it to " + path);
    DeleteFileW(temporary.c_str());
    return failure;
  }
  return std::string();
}

}  // namespace brimlow
