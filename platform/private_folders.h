#pragma once
// Internal to platform/: the folder a file lies in, and the creation of a folder with its
// missing parents, each new one private to the user. The account file's save, the log and
// the list's save use them. The steps are shared (private_folders.cpp); each system's
// private-files file gives only the calls below `system`.

#include <cstddef>
#include <string>

namespace brimlow::private_folders {

// The folder `path` lies in; "." for a bare name.
std::string folder_of(const std::string& path);

// Creates `folder` and its missing parents. True when the folder is there afterwards.
bool make_missing_folders(const std::string& folder);

namespace system {

bool is_separator(char c);
// How many leading characters of `path` name its root ("/", "\", "C:\"); 0 when relative.
std::size_t root_length(const std::string& path);

enum class Presence { kFolder, kOther, kMissing };
Presence presence_of(const std::string& folder);
// One new folder, private to the user; true also when it already exists.
bool make_private_folder(const std::string& folder);

}  // namespace system
}  // namespace brimlow::private_folders
