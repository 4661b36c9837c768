#include <windows.h>

#include <cstdint>

#include "platform/file_stamp.h"
#include "platform/win32_files.h"

namespace brimlow {

FileStamp win32::file_stamp_of(const BY_HANDLE_FILE_INFORMATION& info) {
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

FileLook look_at_file(const std::string& path) {
  FileLook look;
  const std::wstring wide = win32::wide_path(path);
  if (wide.empty()) {
    look.status = FileLook::Status::kUnknown;
    return look;
  }
  // No access asked and every sharing allowed: only the identity is read, so an editor
  // holding the file open does not get in the way. BACKUP_SEMANTICS lets a folder open too.
  win32::FileHandle file(CreateFileW(wide.c_str(), 0,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file.is_open()) {
    const DWORD code = GetLastError();
    if (code != ERROR_FILE_NOT_FOUND && code != ERROR_PATH_NOT_FOUND) {
      look.status = FileLook::Status::kUnknown;
    }
    return look;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(file.get(), &info)) {
    look.status = FileLook::Status::kUnknown;
    return look;
  }
  look.status = FileLook::Status::kFound;
  look.stamp = win32::file_stamp_of(info);
  return look;
}

}  // namespace brimlow
