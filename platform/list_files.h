#pragma once
// The list file: read a whole file, and replace a file's content without ever leaving it
// half-written where the folder allows it. Paths are spelled as the file system spells them
// (UTF-8). The save's steps are written once (list_save_steps.cpp); the calls live behind
// this header, in one file per system (posix_list_files.cpp, win32_list_files.cpp).

#include <string>

#include "base/text.h"

namespace brimlow {

// The whole content of a regular file; an empty path, anything else or an unreadable file
// gives no bytes. Never blocks on a named pipe or a device.
Bytes load_list_file(const std::string& path);

// Replaces the content of `path` (creating it when missing) and reports success. Writes a
// temporary file beside the target, flushes it, renames it over and syncs the folder; where
// the folder takes no new file (or refuses the rename) but the target itself is writable,
// reserves the new length in the target first, then rewrites it in place and flushes it to
// disk. A save that cannot finish (full disk, quota, file-size limit, a name too long for
// the temporary file) gives false and leaves the old content whole. A target another
// program holds open is tried again for about a second, then left as it was (false). The
// name never ends up empty: where the system's replace fails half-way (Windows), the new
// file is moved in, else the old one comes back, else both stay beside the name. A folder
// that fails its flush after the rename gives false too: the new content is in place but
// might not survive a power cut. A read-only target, a folder, a missing folder and a
// wildcard name ("*.txt") are left untouched and give false.
bool save_list_file(const std::string& path, const Bytes& bytes);

}  // namespace brimlow
