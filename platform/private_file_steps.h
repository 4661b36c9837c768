#pragma once
// The private file's steps that are the same on every system: what an opened file is
// refused for and in which order, the read within its size limit, and the save through a
// temporary file with its clean-up. Each system's file (posix_private_files.cpp,
// win32_private_files.cpp) gives only its calls. Only platform/ and its tests include this.

#include <cstddef>
#include <string>

#include "platform/private_files.h"

namespace brimlow {

// One file opened for reading, as the system sees it.
class OpenedPrivateFile {
 public:
  virtual ~OpenedPrivateFile() = default;
  // Sets `stamp`; false when the system cannot tell (then failure() says why).
  virtual bool read_stamp(FileStamp& stamp) = 0;
  virtual bool is_regular() = 0;
  // Why another user may read or change the file: it is not the caller's, or its mode or
  // access list lets others in. Empty when the file is private to the caller.
  virtual std::string open_to_others() = 0;
  // The command that makes the file private where it lies; empty when there is none.
  virtual std::string quick_fix() = 0;
  // The file is the caller's own (the owner may change its access at will).
  virtual bool owned_by_caller() = 0;
  // Up to `size` bytes into `buffer`: how many, 0 at the end, -1 when the read failed.
  virtual long read(char* buffer, std::size_t size) = 0;
  // `what` and the system's last error.
  virtual std::string failure(const std::string& what) = 0;
};

// The checks, then the content: kOpenToOthers or kFailed leave `content` empty.
PrivateFileRead read_opened_private_file(OpenedPrivateFile& file, std::size_t max_bytes);
// The same without asking who else may read or change it.
PrivateFileRead read_opened_file(OpenedPrivateFile& file, std::size_t max_bytes);

namespace private_file_system {
// Each system's open of `path`, read through read_opened_private_file() when
// `private_only`, else read_opened_file(); a missing file is kMissing.
PrivateFileRead read_file(const std::string& path, std::size_t max_bytes, bool private_only);
}  // namespace private_file_system

// One save of a private file: the temporary file beside the target and the target itself.
class PrivateFileSave {
 public:
  virtual ~PrivateFileSave() = default;
  // Each returns an empty text on success, else what failed.
  virtual std::string make_folders() = 0;
  virtual std::string create_temporary() = 0;  // private to the owner from the start
  // Up to `size` bytes of `data`: how many were written, 0 or less when the write failed.
  virtual long write(const char* data, std::size_t size) = 0;
  // Syncs and closes the temporary file (closed even when the sync fails) and makes sure
  // nobody else may read it.
  virtual std::string finish_temporary() = 0;
  virtual std::string replace_target() = 0;  // renames the temporary over the target
  virtual void remove_temporary() = 0;
  // `what` and the system's last error.
  virtual std::string failure(const std::string& what) = 0;
};

// Folders, temporary file, content, sync, replace; a temporary file left by a failed step
// is removed. Empty on success, else what failed.
std::string save_private_file(PrivateFileSave& save, const std::string& content);

}  // namespace brimlow
