// The log file's calls on Windows: wide paths, the user's local application data folder,
// and appends that land whole at the file's end.
#include <windows.h>
#include <knownfolders.h>
#include <objbase.h>
#include <shlobj.h>

#include <cstdint>
#include <string>

#include "platform/log_file_calls.h"
#include "platform/log_files.h"
#include "platform/win32_files.h"

namespace brimlow {

std::string user_state_folder() {
  PWSTR local = nullptr;
  std::string folder;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, &local)) &&
      local != nullptr) {
    folder = win32::utf8_path(local);
  }
  CoTaskMemFree(local);
  if (folder.empty()) return std::string();
  return folder.back() == '\\' ? folder + "Brimlow" : folder + "\\Brimlow";
}

namespace log_file_calls {
namespace {

std::string system_error(const std::string& what, DWORD code = GetLastError()) {
  return what + ": Windows error " + std::to_string(code);
}

}  // namespace


std::int64_t file_size(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  const std::wstring wide = win32::wide_path(path);
  if (wide.empty() || !GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data)) return -1;
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) |
                                   data.nFileSizeLow);
}

std::string move_over(const std::string& from, const std::string& to) {
  const std::wstring wide_from = win32::wide_path(from);
  const std::wstring wide_to = win32::wide_path(to);
  if (!wide_from.empty() && !wide_to.empty() &&
      MoveFileExW(wide_from.c_str(), wide_to.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    return std::string();
  }
  return system_error("cannot move " + from + " to " + to);
}

std::string append_to_file(const std::string& path, const std::string& data) {
  const std::wstring wide = win32::wide_path(path);
  if (wide.empty()) return "cannot open " + path + ": not a UTF-8 path";
  // Append access only: every write goes to the end as one piece. Others may read, append
  // and move the file meanwhile (a second copy of the program rotating it).
  win32::FileHandle file(CreateFileW(wide.c_str(), FILE_APPEND_DATA,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.is_open()) return system_error("cannot open " + path);
  DWORD written = 0;
  if (!WriteFile(file.get(), data.data(), static_cast<DWORD>(data.size()), &written, nullptr)) {
    return system_error("cannot write " + path);
  }
  if (written != data.size()) return "cannot write " + path + ": the disk is full";
  return std::string();
}

}  // namespace log_file_calls
}  // namespace brimlow
