// The start folder's system questions on Windows: the known Documents folder, a trial file
// for write access, and the process's current folder. Paths are UTF-8 in our code.
#include <windows.h>
#include <knownfolders.h>
#include <objbase.h>
#include <shlobj.h>

#include <string>

#include "platform/start_folder.h"
#include "platform/win32_files.h"

namespace brimlow {

using win32::FileHandle;
using win32::utf8_path;
using win32::wide_path;

std::string user_documents_folder() {
  PWSTR documents = nullptr;
  std::string folder;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Documents, KF_FLAG_DEFAULT, nullptr, &documents)) &&
      documents != nullptr) {
    folder = utf8_path(documents);
  }
  CoTaskMemFree(documents);
  return folder;
}

bool user_may_write_folder(const std::string& folder) {
  // The attributes' read-only flag says nothing of a folder, and the access list needs the
  // whole token check (and virtualisation of Program Files lies about it): creating a file
  // is the answer. It goes away with its handle.
  const std::wstring wide = wide_path(folder);
  if (wide.empty()) return false;
  const std::wstring stem = wide + ((wide.back() == L'\\' || wide.back() == L'/') ? L"" : L"\\") +
                            L".brimlow-write-check-" + std::to_wstring(GetCurrentProcessId()) +
                            L"-";
  const ULONGLONG start = GetTickCount64();
  for (unsigned attempt = 0; attempt < 10; ++attempt) {
    const std::wstring trial = stem + std::to_wstring(start + attempt) + L".tmp";
    const HANDLE file = CreateFileW(trial.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN |
                                        FILE_FLAG_DELETE_ON_CLOSE,
                                    nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      CloseHandle(file);
      return true;
    }
    if (GetLastError() != ERROR_FILE_EXISTS) return false;
  }
  return false;
}

bool change_current_folder(const std::string& folder) {
  const std::wstring wide = wide_path(folder);
  return !wide.empty() && SetCurrentDirectoryW(wide.c_str()) != 0;
}

}  // namespace brimlow
