#pragma once
// What the Windows platform files share: UTF-8 paths to and from the wide form the system
// calls take, and the owner of a file handle. Only platform/win32_*.cpp include this.

#include <windows.h>

#include <string>
#include <utility>

#include "platform/file_stamp.h"

namespace brimlow::win32 {

// Empty for an empty path or bytes that are not UTF-8.
std::wstring wide_path(const std::string& utf8);
std::string utf8_path(const wchar_t* wide);

FileStamp file_stamp_of(const BY_HANDLE_FILE_INFORMATION& info);

// Owns a file handle.
class FileHandle {
 public:
  explicit FileHandle(HANDLE handle = INVALID_HANDLE_VALUE) : handle_(handle) {}
  ~FileHandle() { reset(); }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;

  bool is_open() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return handle_; }
  void reset(HANDLE handle = INVALID_HANDLE_VALUE) {
    if (is_open()) CloseHandle(handle_);
    handle_ = handle;
  }
  // Closes now, so a failed close is seen before the file is renamed into place.
  bool close_file() { return CloseHandle(std::exchange(handle_, INVALID_HANDLE_VALUE)) != 0; }

 private:
  HANDLE handle_;
};

}  // namespace brimlow::win32
