#include "platform/list_save_steps.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

namespace brimlow::list_save {

void FileCalls::pause(int milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

namespace {

bool busy(Call outcome) { return outcome == Call::kBusy; }
bool busy(const Opened& opened) { return opened.result == Call::kBusy; }

// Runs `call` again while it finds a file busy and `still_worth_it` holds, for about
// kBusyTriesMs; the last outcome.
template <typename Step, typename Condition>
auto with_tries(FileCalls& calls, Step call, Condition still_worth_it) {
  auto outcome = call();
  for (int waited = 0; waited < kBusyTriesMs && busy(outcome) && still_worth_it();
       waited += kBusyPauseMs) {
    calls.pause(kBusyPauseMs);
    outcome = call();
  }
  return outcome;
}

template <typename Step>
auto with_tries(FileCalls& calls, Step call) {
  return with_tries(calls, call, [] { return true; });
}

bool write_all_at(SaveFile& file, std::uint64_t offset, const std::uint8_t* bytes,
                  std::size_t size) {
  for (std::size_t done = 0; done < size;) {
    const std::optional<std::size_t> written =
        file.write_some_at(offset + done, bytes + done, size - done);
    if (!written || *written == 0) return false;
    done += *written;
  }
  return true;
}

// Owns the new file beside the target until it has taken the target's place. It is
// removed only while the list is known to be whole under its own name.
class NewFile {
 public:
  NewFile(FileCalls& calls, Opened opened)
      : calls_(calls), file_(std::move(opened.file)), path_(std::move(opened.path)) {}
  ~NewFile() {
    file_.reset();
    if (!path_.empty()) calls_.remove(path_);
  }
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;

  bool write_and_close(const Bytes& bytes) {
    return write_all_at(*file_, 0, bytes.data(), bytes.size()) && file_->flush() &&
           file_->close();
  }
  const std::string& path() const { return path_; }
  // In place, or the only copy of the new list: no longer ours to remove.
  void keep() { path_.clear(); }

 private:
  FileCalls& calls_;
  std::unique_ptr<SaveFile> file_;
  std::string path_;
};

void remove_if_there(FileCalls& calls, const std::string& path) {
  if (calls.exists(path)) calls.remove(path);
}

// Puts the new file in place of the existing list. A replace that fails half-way (Windows
// takes the old file away before it moves the new one in, and a virus scanner holding the
// new file stops the move) must not leave the name empty: the new file goes in by a plain
// rename, else the old one comes back from the backup, else both stay on disk.
Call replace_existing(FileCalls& calls, NewFile& fresh, const std::string& target) {
  const std::string backup = fresh.path() + ".old";
  const Call replaced =
      with_tries(calls, [&] { return calls.replace(fresh.path(), target, backup); },
                 [&] { return calls.exists(target); });
  if (replaced == Call::kDone || calls.exists(target)) {
    if (replaced == Call::kDone) fresh.keep();
    remove_if_there(calls, backup);
    return replaced;
  }
  const auto move_in = [&](const std::string& from) {
    return with_tries(calls, [&] { return calls.move(from, target); }) == Call::kDone;
  };
  if (move_in(fresh.path())) {
    fresh.keep();
    remove_if_there(calls, backup);
    return Call::kDone;
  }
  // The old list back under its name: the save failed but lost nothing.
  if (!(calls.exists(backup) && move_in(backup))) fresh.keep();
  return Call::kFailed;
}

// Write beside the target and put it in place: a crash or a full disk never leaves a
// half-written list.
Call replace_by_new_file(FileCalls& calls, const Target& target, const Bytes& bytes) {
  Opened opened = calls.create_beside(target.path, target.mode);
  if (opened.result != Call::kDone) {
    return opened.result == Call::kRefused ? Call::kRefused : Call::kFailed;
  }
  NewFile fresh(calls, std::move(opened));
  if (!fresh.write_and_close(bytes)) return Call::kFailed;
  Call placed = Call::kFailed;
  if (target.kind == Target::Kind::kFile) {
    placed = replace_existing(calls, fresh, target.path);
  } else {
    placed = with_tries(calls, [&] { return calls.move(fresh.path(), target.path); });
    if (placed == Call::kDone) fresh.keep();
  }
  if (placed != Call::kDone) return placed;
  return calls.sync_folder_of(target.path) ? Call::kDone : Call::kFailed;
}

// Grows the file from `old_size` to `new_size` with zero bytes, for a file system that
// cannot reserve space. The list's import stops at the first NUL, so a file left like this
// by a crash still reads as the old list.
bool extend_with_zeros(SaveFile& file, std::uint64_t old_size, std::uint64_t new_size) {
  static const std::uint8_t zeros[4096] = {};
  for (std::uint64_t at = old_size; at < new_size;) {
    const auto chunk =
        static_cast<std::size_t>(std::min<std::uint64_t>(new_size - at, sizeof zeros));
    if (!write_all_at(file, at, zeros, chunk)) return false;
    at += chunk;
  }
  return true;
}

// Makes sure the file holds `new_size` bytes of space before any old byte is overwritten,
// so a full disk, a quota or a file-size limit fails here with the old list whole. A list
// that does not grow needs no new space. On failure the file is cut back to its old length.
bool reserve_length(SaveFile& file, std::uint64_t old_size, std::uint64_t new_size) {
  if (new_size <= old_size) return true;
  const Reserved reserved = file.reserve(new_size);
  const bool done = reserved == Reserved::kDone ||
                    (reserved == Reserved::kUnsupported &&
                     extend_with_zeros(file, old_size, new_size));
  if (done && file.flush()) return true;
  // Should the cut fail too, the old bytes are still all there and the import stops at the
  // first NUL of the zeros.
  file.cut_to(old_size);
  return false;
}

// A folder that takes no new file (read-only, or a shared folder that lets us write the
// list but not replace it) can still hold a writable list: rewrite it where it is. The new
// length is reserved before the first old byte is overwritten, the rest cut off afterwards.
bool rewrite_in_place(FileCalls& calls, const std::string& target, const Bytes& bytes) {
  Opened opened = with_tries(calls, [&] { return calls.open_existing(target); });
  if (opened.result != Call::kDone) return false;
  SaveFile& file = *opened.file;
  const std::optional<std::uint64_t> old_size = file.size();
  return old_size && reserve_length(file, *old_size, bytes.size()) &&
         write_all_at(file, 0, bytes.data(), bytes.size()) && file.cut_to(bytes.size()) &&
         file.flush() && file.close();
}

// A name with a wildcard is the file dialog's pattern ("*.txt" before any choice), not a file.
bool names_a_file(std::string_view path, std::string_view separators) {
  const std::size_t cut = path.find_last_of(separators);
  const std::string_view name = cut == std::string_view::npos ? path : path.substr(cut + 1);
  return !name.empty() && name.find_first_of("*?") == std::string_view::npos;
}

}  // namespace

bool save_list(FileCalls& calls, const std::string& path, const Bytes& bytes) {
  if (!names_a_file(path, calls.separators())) return false;
  const Target target = calls.inspect(path);
  if (target.kind == Target::Kind::kLeftAlone) return false;
  switch (replace_by_new_file(calls, target, bytes)) {
    case Call::kDone: return true;
    // Only a folder that refuses us sends the save in place. Any other failure (no space,
    // a name too long for the new file, a list held open elsewhere) would hit the
    // rewrite just the same, so it ends the save with the old list untouched.
    case Call::kRefused:
      return target.kind == Target::Kind::kFile && rewrite_in_place(calls, target.path, bytes);
    case Call::kBusy:
    case Call::kFailed: return false;
  }
  return false;
}

}  // namespace brimlow::list_save
