// The list file on Windows: wide paths (the name arrives in UTF-8, converted from GBK by
// the code page), reads that never wait on a pipe or a device, and the calls the list
// save's shared steps (list_save_steps.cpp) make.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/list_files.h"
#include "platform/list_save_steps.h"
#include "platform/win32_files.h"

namespace brimlow {
namespace {

using win32::FileHandle;
using win32::utf8_path;
using win32::wide_path;

bool is_regular_file(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info{};
  return GetFileType(handle) == FILE_TYPE_DISK && GetFileInformationByHandle(handle, &info) &&
         (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

}  // namespace

namespace list_save {
namespace {

Call outcome_of(DWORD error) {
  switch (error) {
    // A folder that takes no new file, or a list we may write but not replace: the steps
    // rewrite in place.
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT: return Call::kRefused;
    // Another program holds the list or the new file (an editor, a virus scanner): worth
    // another try a little later. ReplaceFileW's own three say which of its moves failed.
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_UNABLE_TO_REMOVE_REPLACED:
    case ERROR_UNABLE_TO_MOVE_REPLACEMENT:
    case ERROR_UNABLE_TO_MOVE_REPLACEMENT_2: return Call::kBusy;
    default: return Call::kFailed;
  }
}

// Makes the file `length` bytes long: SetEndOfFile cuts or grows it at the file position.
bool set_length(HANDLE handle, std::uint64_t length) {
  LARGE_INTEGER at{};
  at.QuadPart = static_cast<LONGLONG>(length);
  return SetFilePointerEx(handle, at, nullptr, FILE_BEGIN) && SetEndOfFile(handle);
}

class Win32File final : public SaveFile {
 public:
  explicit Win32File(HANDLE handle) : file_(handle) {}

  std::optional<std::size_t> write_some_at(std::uint64_t offset, const std::uint8_t* bytes,
                                           std::size_t size) override {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    const auto chunk = static_cast<DWORD>(std::min<std::size_t>(size, std::size_t{1} << 30));
    DWORD written = 0;
    if (!WriteFile(file_.get(), bytes, chunk, &written, &at) || written == 0) return std::nullopt;
    return written;
  }
  std::optional<std::uint64_t> size() override {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file_.get(), &size)) return std::nullopt;
    return static_cast<std::uint64_t>(size.QuadPart);
  }
  // The file system takes the clusters for the new end at once (and fails when the disk or
  // the quota is full); the bytes between read as zeros until they are written.
  Reserved reserve(std::uint64_t length) override {
    return set_length(file_.get(), length) ? Reserved::kDone : Reserved::kFailed;
  }
  bool cut_to(std::uint64_t length) override { return set_length(file_.get(), length); }
  bool flush() override { return FlushFileBuffers(file_.get()) != 0; }
  bool close() override { return file_.close_file(); }

 private:
  FileHandle file_;
};

Opened opened_file(HANDLE handle, std::string path = {}) {
  Opened opened;
  opened.result = Call::kDone;
  opened.file = std::make_unique<Win32File>(handle);
  opened.path = std::move(path);
  return opened;
}

Opened not_opened(DWORD error) {
  Opened opened;
  opened.result = outcome_of(error);
  return opened;
}

class Win32FileCalls final : public FileCalls {
 public:
  std::string_view separators() const override { return "\\/"; }

  Target inspect(const std::string& path) override {
    Target target;
    target.path = path;
    const std::wstring wide = wide_path(path);
    if (wide.empty()) return target;
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      // A missing folder among the other errors: left alone.
      if (GetLastError() == ERROR_FILE_NOT_FOUND) target.kind = Target::Kind::kMissing;
      return target;
    }
    // Replacing a read-only file would undo its protection; leave it as it is.
    if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) == 0) {
      target.kind = Target::Kind::kFile;
    }
    return target;
  }

  // The process id and the tick make a fresh name; CREATE_NEW refuses a name that is
  // taken, and the next number is tried.
  Opened create_beside(const std::string& target, std::uint32_t /*mode*/) override {
    const std::wstring stem =
        wide_path(target) + L"." + std::to_wstring(GetCurrentProcessId()) + L"-";
    const ULONGLONG start = GetTickCount64();
    DWORD error = ERROR_FILE_EXISTS;
    for (unsigned attempt = 0; attempt < 100 && error == ERROR_FILE_EXISTS; ++attempt) {
      const std::wstring path = stem + std::to_wstring(start + attempt) + L".tmp";
      const HANDLE handle = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
      if (handle != INVALID_HANDLE_VALUE) return opened_file(handle, utf8_path(path.c_str()));
      error = GetLastError();
    }
    return not_opened(error);
  }

  Opened open_existing(const std::string& path) override {
    const HANDLE handle =
        CreateFileW(wide_path(path).c_str(), GENERIC_WRITE | FILE_READ_ATTRIBUTES,
                    FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return not_opened(GetLastError());
    Opened opened = opened_file(handle);
    if (!is_regular_file(handle)) return not_opened(ERROR_INVALID_FUNCTION);
    return opened;
  }

  // ReplaceFileW keeps the old file's attributes, security and creation time. It takes the
  // old file away before it moves the new one in, so a failure between the two leaves
  // the old one under `backup`; the steps put things right from there. A file system
  // without it gets the plain rename.
  Call replace(const std::string& from, const std::string& target,
               const std::string& backup) override {
    const std::wstring wide_target = wide_path(target);
    const std::wstring wide_from = wide_path(from);
    const std::wstring wide_backup = wide_path(backup);
    if (ReplaceFileW(wide_target.c_str(), wide_from.c_str(), wide_backup.c_str(),
                     REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)) {
      return Call::kDone;
    }
    const DWORD error = GetLastError();
    const bool unsupported = error == ERROR_INVALID_PARAMETER || error == ERROR_NOT_SUPPORTED ||
                             error == ERROR_INVALID_FUNCTION;
    return unsupported && exists(target) ? move(from, target) : outcome_of(error);
  }

  Call move(const std::string& from, const std::string& to) override {
    return MoveFileExW(wide_path(from).c_str(), wide_path(to).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
               ? Call::kDone
               : outcome_of(GetLastError());
  }
  bool exists(const std::string& path) override {
    return GetFileAttributesW(wide_path(path).c_str()) != INVALID_FILE_ATTRIBUTES;
  }
  void remove(const std::string& path) override { DeleteFileW(wide_path(path).c_str()); }

  // The file system journals its renames, and an ordinary program cannot flush a folder;
  // the plain rename writes through.
  bool sync_folder_of(const std::string& /*path*/) override { return true; }
};

}  // namespace

std::unique_ptr<FileCalls> system_file_calls() { return std::make_unique<Win32FileCalls>(); }

}  // namespace list_save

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
  list_save::Win32FileCalls calls;
  return list_save::save_list(calls, path, bytes);
}

}  // namespace brimlow
