#pragma once
// What the POSIX platform files share. Only platform/posix_*.cpp include this.

#include <sys/stat.h>

#include "platform/file_stamp.h"

namespace brimlow::posix {

FileStamp file_stamp_of(const struct stat& status);

}  // namespace brimlow::posix
