// The computer's name in UTF-16 from the system, as UTF-8. The DNS host name keeps the case
// and the characters its owner typed; the short NetBIOS name is the fall-back.
#include <windows.h>

#include <string>

#include "platform/computer_name.h"

namespace brimlow {
namespace {

std::string utf8_of(const wchar_t* text, int length) {
  if (length <= 0) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return {};
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), size, nullptr, nullptr);
  return out;
}

}  // namespace

std::string computer_name() {
  wchar_t name[256] = {};
  DWORD size = sizeof name / sizeof name[0];
  if (GetComputerNameExW(ComputerNamePhysicalDnsHostname, name, &size) && size > 0) {
    return utf8_of(name, static_cast<int>(size));
  }
  size = sizeof name / sizeof name[0];
  if (GetComputerNameW(name, &size) && size > 0) return utf8_of(name, static_cast<int>(size));
  return {};
}

}  // namespace brimlow
