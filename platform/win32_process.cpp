// The running process on Windows: the .exe's folder, the heap and the process end.
#include <windows.h>

#include <cstdio>
#include <string>

#include "platform/process.h"

namespace brimlow {

std::string program_directory_path() {
  // Long paths: grow the buffer until the whole name fits.
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return std::string();
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    if (path.size() >= 32768) return std::string();
    path.resize(path.size() * 2);
  }
  const std::size_t separator = path.find_last_of(L"\\/");
  path.resize(separator == std::wstring::npos ? 0 : separator);
  if (path.empty()) return std::string();
  const int size = static_cast<int>(path.size());
  const int needed = WideCharToMultiByte(CP_UTF8, 0, path.data(), size, nullptr, 0, nullptr, nullptr);
  if (needed <= 0) return std::string();
  std::string utf8(static_cast<std::size_t>(needed), '\0');
  WideCharToMultiByte(CP_UTF8, 0, path.data(), size, utf8.data(), needed, nullptr, nullptr);
  return utf8;
}

// Windows sends no signal for a closed pipe or socket, nor for a file-size limit: a failed
// write already comes back as an error.
void ignore_write_failure_signals() {}

// The process heap gives freed blocks back by itself; compacting merges what is left.
void return_free_memory() { HeapCompact(GetProcessHeap(), 0); }

void end_process_now(int exit_code) {
  std::fflush(nullptr);
  // Ends at once: no destructors, no atexit handlers, no DLL detach work of the toolkit.
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(exit_code));
  ExitProcess(static_cast<UINT>(exit_code));
}

}  // namespace brimlow
