/*
 * Converts paths between UTF-8 and the wide form Windows calls take, each in two passes: measure
 * the output length, then fill a string of exactly that size.
 */
#include "platform/win32_files.h"

#include <cwchar>

namespace brimlow::win32 {

std::wstring wide_path(const std::string& utf8) {
  if (utf8.empty()) return {};
  // An explicit length rather than -1 keeps the terminating null out of the count, so neither
  // result ends in a stray zero.
  const int size = static_cast<int>(utf8.size());
  const int needed =
      MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, nullptr, 0);
  if (needed <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(needed), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, wide.data(), needed);
  return wide;
}

std::string utf8_path(const wchar_t* wide) {
  const int size = static_cast<int>(std::wcslen(wide));
  if (size == 0) return {};
  const int needed = WideCharToMultiByte(CP_UTF8, 0, wide, size, nullptr, 0, nullptr, nullptr);
  if (needed <= 0) return {};
  std::string utf8(static_cast<std::size_t>(needed), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide, size, utf8.data(), needed, nullptr, nullptr);
  return utf8;
}

}  // namespace brimlow::win32
