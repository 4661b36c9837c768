#include "platform/private_folders.h"

namespace brimlow::private_folders {

std::string folder_of(const std::string& path) {
  std::size_t end = path.size();
  while (end > 0 && !system::is_separator(path[end - 1])) --end;
  if (end == 0) return ".";
  const std::size_t separator = end - 1;
  // A file at the root lies in the root with its separator: "C:\name" in "C:\", not in the
  // drive's current folder "C:".
  const std::size_t root = system::root_length(path);
  return path.substr(0, separator < root ? root : separator);
}

bool make_missing_folders(const std::string& folder) {
  if (folder.empty()) return false;
  switch (system::presence_of(folder)) {
    case system::Presence::kFolder:
      return true;
    case system::Presence::kOther:
      return false;
    case system::Presence::kMissing:
      break;
  }
  std::string trimmed = folder;
  while (trimmed.size() > system::root_length(trimmed) &&
         system::is_separator(trimmed.back())) {
    trimmed.pop_back();
  }
  const std::string parent = folder_of(trimmed);
  if (parent != "." && parent != trimmed && !make_missing_folders(parent)) return false;
  return system::make_private_folder(folder);
}

}  // namespace brimlow::private_folders
