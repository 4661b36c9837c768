/*
 * Runs the checks and steps that the per-system code plugs into through OpenedPrivateFile and
 * PrivateFileSave. A read takes the file's status, requires a regular file, optionally refuses one
 * that others may reach, refuses a declared size over the limit, and only then reads chunks while
 * re-checking the limit. A save runs folders, temporary file, write, finish and replace in that
 * order, and removes the temporary file when any step fails. The path-based reads pass straight to
 * private_file_system::read_file.
 */
#include "platform/private_file_steps.h"

#include <cstdint>
#include <utility>

namespace brimlow {
namespace {

// Takes the result by value, so the stamp and any quick_fix already set are kept, while the
// content is cleared.
PrivateFileRead refused(PrivateFileRead result, PrivateFileRead::Status status,
                        std::string why) {
  result.status = status;
  result.failure = std::move(why);
  result.content.clear();
  return result;
}

std::string too_large(std::size_t max_bytes) {
  return "it is larger than " + std::to_string(max_bytes) + " bytes";
}

// Repeats partial writes until all is written: 10000 bytes may go as 4096, 4096 and 1808. A write
// of 0 or less stops the loop with false.
bool write_all(PrivateFileSave& save, const std::string& content) {
  std::size_t done = 0;
  while (done < content.size()) {
    const long n = save.write(content.data() + done, content.size() - done);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

namespace {

PrivateFileRead read_opened(OpenedPrivateFile& file, std::size_t max_bytes, bool private_only) {
  using Status = PrivateFileRead::Status;
  PrivateFileRead result;
  if (!file.read_stamp(result.stamp)) {
    return refused(result, Status::kFailed, file.failure("cannot read its status"));
  }
  if (!file.is_regular()) return refused(result, Status::kFailed, "it is not a regular file");
  // Refused before a byte is read: the content of such a file is nobody's secret any more,
  // and a changed file may carry a password command of someone else's choice.
  if (std::string why = private_only ? file.open_to_others() : std::string(); !why.empty()) {
    result.quick_fix = file.quick_fix();
    result.owned_by_caller = file.owned_by_caller();
    return refused(result, Status::kOpenToOthers, why);
  }
  // Checked before any byte is read, so a file of max_bytes + 1 is refused unread.
  if (static_cast<std::uint64_t>(result.stamp.size) > max_bytes) {
    return refused(result, Status::kFailed, too_large(max_bytes));
  }
  char chunk[4096];
  for (;;) {
    const long n = file.read(chunk, sizeof chunk);
    if (n < 0) return refused(result, Status::kFailed, file.failure("cannot read it"));
    if (n == 0) break;
    result.content.append(chunk, static_cast<std::size_t>(n));
    // The file grew since its status was read.
    if (result.content.size() > max_bytes) {
      return refused(result, Status::kFailed, too_large(max_bytes));
    }
  }
  result.status = Status::kRead;
  return result;
}

}  // namespace

PrivateFileRead read_opened_private_file(OpenedPrivateFile& file, std::size_t max_bytes) {
  return read_opened(file, max_bytes, /*private_only=*/true);
}

PrivateFileRead read_opened_file(OpenedPrivateFile& file, std::size_t max_bytes) {
  return read_opened(file, max_bytes, /*private_only=*/false);
}

std::string save_private_file(PrivateFileSave& save, const std::string& content) {
  if (std::string failure = save.make_folders(); !failure.empty()) return failure;
  if (std::string failure = save.create_temporary(); !failure.empty()) return failure;
  // The write's error is taken before finish_temporary runs, so its message is not replaced by the
  // close's.
  const std::string write_failure =
      write_all(save, content) ? std::string() : save.failure("cannot write it");
  // Closed in any case, so that the temporary file can go.
  const std::string finish_failure = save.finish_temporary();
  // The first failure wins; the target is replaced only when both writing and finishing succeeded.
  std::string failure = write_failure.empty() ? finish_failure : write_failure;
  if (failure.empty()) failure = save.replace_target();
  // Runs after any failure, including a failed replace.
  if (!failure.empty()) save.remove_temporary();
  return failure;
}

PrivateFileRead read_private_file(const std::string& path, std::size_t max_bytes) {
  return private_file_system::read_file(path, max_bytes, /*private_only=*/true);
}

PrivateFileRead read_file_as_it_is(const std::string& path, std::size_t max_bytes) {
  return private_file_system::read_file(path, max_bytes, /*private_only=*/false);
}

}  // namespace brimlow
