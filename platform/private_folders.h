#pragma once
// Internal to platform/: the folder a file lies in, and the creation of a folder with its
// missing parents, each new one private to the user. Each system's private-files file gives
// them; the account file's save, the log and the list's save use them.

#include <string>

namespace brimlow::private_folders {

// The folder `path` lies in; "." for a bare name.
std::string folder_of(const std::string& path);

// Creates `folder` and its missing parents. True when the folder is there afterwards.
bool make_missing_folders(const std::string& folder);

}  // namespace brimlow::private_folders
