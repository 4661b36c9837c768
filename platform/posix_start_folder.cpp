#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "platform/start_folder.h"

namespace brimlow {

std::string user_documents_folder() {
  // $HOME first, as every program of the desktop does; the password database when the
  // environment lacks it (a program started by a service).
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') return home;
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(static_cast<size_t>(size > 0 ? size : 16384));
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
      found->pw_dir == nullptr) {
    return std::string();
  }
  return found->pw_dir;
}

bool user_may_write_folder(const std::string& folder) {
  return !folder.empty() && access(folder.c_str(), W_OK) == 0;
}

bool change_current_folder(const std::string& folder) {
  return !folder.empty() && chdir(folder.c_str()) == 0;
}

}  // namespace brimlow
