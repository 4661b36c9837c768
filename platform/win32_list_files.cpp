// The list file on Windows: wide paths (the name arrives in UTF-8, converted from GBK by
// the code page), reads that never wait on a pipe or a device, and the atomic save.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

#include "platform/list_files.h"
#include "platform/win32_files.h"

namespace brimlow {
namespace {

using win32::FileHandle;
using win32::wide_path;

bool is_regular_file(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info{};
  return GetFileType(handle) == FILE_TYPE_DISK && GetFileInformationByHandle(handle, &info) &&
         (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool write_all(HANDLE handle, const Bytes& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const auto chunk =
        static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, std::size_t{1} << 30));
    DWORD written = 0;
    if (!WriteFile(handle, bytes.data() + done, chunk, &written, nullptr) || written == 0) {
      return false;
    }
    done += written;
  }
  return true;
}

// A new file beside the target, removed again unless it was renamed into place.
class TemporaryFile {
 public:
  explicit TemporaryFile(const std::wstring& target) {
    // The process id and the tick make a fresh name; CREATE_NEW refuses a name that is
    // taken, and the next number is tried.
    const std::wstring stem = target + L"." + std::to_wstring(GetCurrentProcessId()) + L"-";
    const ULONGLONG start = GetTickCount64();
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
      path_ = stem + std::to_wstring(start + attempt) + L".tmp";
      file_.reset(CreateFileW(path_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
      if (file_.is_open() || GetLastError() != ERROR_FILE_EXISTS) break;
    }
    if (!file_.is_open()) path_.clear();
  }
  ~TemporaryFile() {
    file_.reset();
    if (!path_.empty()) DeleteFileW(path_.c_str());
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  bool made() const { return !path_.empty(); }
  FileHandle& file() { return file_; }
  const std::wstring& path() const { return path_; }
  // The file has been renamed into place and is no longer ours to remove.
  void keep() { path_.clear(); }

 private:
  std::wstring path_;
  FileHandle file_;
};

// Write beside the target and rename over it: a crash or a full disk never leaves a
// half-written list. Nothing is written when no temporary file can be made there.
enum class Replaced { kDone, kFailed, kFolderRefused };

Replaced replace_by_rename(const std::wstring& target, bool exists, const Bytes& bytes) {
  TemporaryFile temporary(target);
  if (!temporary.made()) return Replaced::kFolderRefused;
  if (!write_all(temporary.file().get(), bytes) || !FlushFileBuffers(temporary.file().get()) ||
      !temporary.file().close_file()) {
    return Replaced::kFailed;
  }
  // ReplaceFileW keeps the old file's attributes, security and creation time; a target
  // that is new (or a file system without it) gets the plain rename.
  const bool replaced =
      (exists && ReplaceFileW(target.c_str(), temporary.path().c_str(), nullptr,
                              REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)) ||
      MoveFileExW(temporary.path().c_str(), target.c_str(),
                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
  if (!replaced) return Replaced::kFolderRefused;
  temporary.keep();
  return Replaced::kDone;
}

// A folder that takes no new file can still hold a writable list: rewrite it where it is.
// The old bytes are overwritten first and the rest cut off afterwards, so a full disk fails
// before the file shrinks.
bool rewrite_in_place(const std::wstring& target, const Bytes& bytes) {
  FileHandle file(CreateFileW(target.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.is_open() || !is_regular_file(file.get())) return false;
  return write_all(file.get(), bytes) && SetEndOfFile(file.get()) &&
         FlushFileBuffers(file.get()) && file.close_file();
}

}  // namespace

Bytes load_list_file(const std::string& path) {
  const std::wstring wide = wide_path(path);
  if (wide.empty()) return Bytes();
  // A pipe or a device opens without waiting and then reads as no bytes; so does a folder,
  // which CreateFileW refuses without backup semantics.
  FileHandle file(CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.is_open() || !is_regular_file(file.get())) return Bytes();
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file.get(), &size)) return Bytes();
  Bytes bytes;
  bytes.reserve(static_cast<std::size_t>(size.QuadPart));
  std::uint8_t chunk[65536];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file.get(), chunk, sizeof chunk, &got, nullptr)) return Bytes();
    if (got == 0) break;
    bytes.insert(bytes.end(), chunk, chunk + got);
  }
  return bytes;
}

bool save_list_file(const std::string& path, const Bytes& bytes) {
  const std::wstring target = wide_path(path);
  if (target.empty()) return false;
  const std::size_t slash = target.find_last_of(L"\\/");
  const std::wstring name = slash == std::wstring::npos ? target : target.substr(slash + 1);
  // A name with a wildcard is the dialog's pattern ("*.txt" before any choice), not a file.
  if (name.empty() || name.find_first_of(L"*?") != std::wstring::npos) return false;

  const DWORD attributes = GetFileAttributesW(target.c_str());
  const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
  if (exists) {
    // Renaming over a read-only file would replace it; leave it as it is.
    if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) return false;
  } else {
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_NOT_FOUND) return false;  // a missing folder among them
  }

  switch (replace_by_rename(target, exists, bytes)) {
    case Replaced::kDone: return true;
    case Replaced::kFailed: return false;
    case Replaced::kFolderRefused: return exists && rewrite_in_place(target, bytes);
  }
  return false;
}

}  // namespace brimlow
