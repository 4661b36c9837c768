/*
 * Implements the recording WindowRuntime: calls store what they are given in plain members, and
 * the record accessors return them. The list, dialog, timer, selection and status calls act only
 * on their one control and ignore any other. The file dialog takes its result from a queue of
 * scripted answers, and only a confirmed answer changes the file name that later loads and saves
 * use. Queued events and tasks posted from other threads share one drain, dispatch_queued, which
 * runs until both queues are empty or the program has ended. end_program records every exit code
 * but runs the clean-ups only on its first call.
 */
#include "tests/support/fake_runtime.h"

#include <fstream>
#include <iterator>
#include <random>
#include <system_error>

#include "base/codepage.h"
#include "runtime/window_texts.h"

namespace brimlow::testing_support {

namespace fs = std::filesystem;

TempDir::TempDir() {
  std::random_device seed;
  std::mt19937_64 random(seed());
  const fs::path base = fs::temp_directory_path();
  // Draws random names until create_directory makes a new one; a name that already exists returns
  // false and is drawn again.
  for (;;) {
    fs::path candidate = base / ("brimlow-test-" + std::to_string(random()));
    std::error_code error;
    if (fs::create_directory(candidate, error)) {
      path_ = std::move(candidate);
      return;
    }
  }
}

TempDir::~TempDir() {
  std::error_code error;
  // The error_code overload keeps the destructor from throwing when removal fails.
  fs::remove_all(path_, error);
}

Text TempDir::file(const std::string& name) const { return (path_ / name).string(); }

Bytes read_whole_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened gives empty Bytes, the same as an empty file.
  if (!in) return {};
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool write_whole_file(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // The stream is checked after close, so a failure while flushing also returns false.
  out.close();
  return static_cast<bool>(out);
}

// The dialog name starts as the list pattern, and the status bar has two parts: the count label
// and an empty value.
FakeRuntime::FakeRuntime()
    : dialog_file_name_(gbk(window_text::kListFilePattern)),
      status_parts_{gbk(window_text::kPassCountLabel), ""} {
  // The method items come in order; the selection starts at 0, so the drop-down reads as its first
  // item.
  for (std::u16string_view method : window_text::kMethods) method_items_.push_back(gbk(method));
  texts_[Control::编辑框_邮箱] = gbk(window_text::kMailPlaceholder);
  texts_[Control::编辑框_POST] = gbk(window_text::kPostPlaceholder);
  texts_[Control::按钮_监控] = gbk(window_text::kSwitchWhenOff);
  texts_[Control::按钮_导入] = gbk(window_text::kImportButton);
  texts_[Control::编辑框_网址] = gbk(window_text::kAddressPlaceholder);
  texts_[Control::编辑框_频率] = gbk(window_text::kIntervalPlaceholder);
  texts_[Control::按钮_添加] = gbk(window_text::kAddButton);
}

Text FakeRuntime::get_control_text(Control control) {
  // The drop-down's text is derived from the selection; a selection outside the items reads as
  // empty text.
  if (control == Control::组合框1) {
    const bool valid = method_selection_ >= 0 &&
                       static_cast<std::size_t>(method_selection_) < method_items_.size();
    return valid ? method_items_[static_cast<std::size_t>(method_selection_)] : Text();
  }
  const auto found = texts_.find(control);
  return found == texts_.end() ? Text() : found->second;
}

void FakeRuntime::set_control_text(Control control, const Text& text) {
  if (control == Control::组合框1) return;  // a drop-down list whose text cannot be edited
  texts_[control] = text;
}

int FakeRuntime::get_selection(Control control) {
  return control == Control::组合框1 ? method_selection_ : -1;
}

void FakeRuntime::set_selection(Control control, int index) {
  if (control != Control::组合框1) return;
  // An index outside the items leaves no selection (-1), never a stale one.
  const bool valid = index >= 0 && static_cast<std::size_t>(index) < method_items_.size();
  method_selection_ = valid ? index : -1;
}

int FakeRuntime::get_timer_period(Control timer) {
  return timer == Control::时钟_监控 ? timer_period_ : 0;
}

void FakeRuntime::set_timer_period(Control timer, int milliseconds) {
  // The same value changes nothing. A changed positive value counts a restart, and zero or a
  // negative value stops the timer without counting: 10000, 10000, 5000, -3 leaves two restarts.
  if (timer != Control::时钟_监控 || milliseconds == timer_period_) return;
  timer_period_ = milliseconds;
  if (milliseconds > 0) ++timer_restarts_;
}

Text FakeRuntime::get_dialog_file_name(Control dialog) {
  return dialog == Control::通用对话框1 ? dialog_file_name_ : Text();
}

void FakeRuntime::set_dialog_file_name(Control dialog, const Text& path) {
  if (dialog == Control::通用对话框1) dialog_file_name_ = path;
}

void FakeRuntime::set_dialog_folder(Control dialog, const Text& folder) {
  if (dialog == Control::通用对话框1) dialog_folder_ = folder;
}

bool FakeRuntime::run_file_dialog(Control dialog) {
  if (dialog != Control::通用对话框1) return false;
  // Every run counts, scripted or not; an empty script behaves as a cancel.
  ++dialog_runs_;
  ++modal_boxes_opened_;
  if (dialog_answers_.empty()) {
    ++unscripted_dialogs_;
    return false;
  }
  const DialogAnswer answer = dialog_answers_.front();
  dialog_answers_.pop_front();
  // A cancel keeps dialog_file_name_, so the last confirmed path stays in place.
  if (!answer.confirm) return false;
  dialog_file_name_ = answer.path;
  return true;
}

void FakeRuntime::list_append_row(Control list) {
  if (list != Control::超级列表框1) return;
  rows_.push_back(std::vector<Text>(2));
  // Ids start at 1 and are never reused, so they stay unique across removals; list_row_id uses 0
  // for no row.
  row_ids_.push_back(++last_row_id_);
}

int FakeRuntime::list_row_count(Control list) {
  return list == Control::超级列表框1 ? static_cast<int>(rows_.size()) : 0;
}

void FakeRuntime::list_set_cell(Control list, int row, int column, const Text& text) {
  // Only columns 0 and 1 exist; writes outside the rows or columns are ignored.
  if (list != Control::超级列表框1 || row < 0 || column < 0 ||
      static_cast<std::size_t>(row) >= rows_.size() || column > 1) {
    return;
  }
  rows_[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)] = text;
}

Text FakeRuntime::list_get_cell(Control list, int row, int column) {
  if (list != Control::超级列表框1 || row < 0 || column < 0 ||
      static_cast<std::size_t>(row) >= rows_.size() || column > 1) {
    return {};
  }
  return rows_[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
}

std::uint64_t FakeRuntime::list_row_id(Control list, int row) {
  if (list != Control::超级列表框1 || row < 0 || static_cast<std::size_t>(row) >= rows_.size()) {
    return 0;
  }
  return row_ids_[static_cast<std::size_t>(row)];
}

std::vector<int> FakeRuntime::list_selected_rows(Control list) {
  std::vector<int> rows;
  if (list != Control::超级列表框1) return rows;
  // Selected indices past the current rows are filtered out rather than returned.
  for (int row : selected_rows_) {
    if (row >= 0 && static_cast<std::size_t>(row) < rows_.size()) rows.push_back(row);
  }
  return rows;
}

void FakeRuntime::list_remove_rows(Control list, const std::vector<int>& rows) {
  if (list != Control::超级列表框1) return;
  // The call is recorded as given, invalid indices included; the set drops duplicates.
  row_removals_.push_back(rows);
  const std::set<int> removed(rows.begin(), rows.end());
  std::vector<std::vector<Text>> kept;
  std::vector<std::uint64_t> kept_ids;
  // Rebuilding keeps the order of the remaining rows and keeps each id beside its row.
  for (std::size_t row = 0; row < rows_.size(); ++row) {
    if (removed.count(static_cast<int>(row)) != 0) continue;
    kept.push_back(std::move(rows_[row]));
    kept_ids.push_back(row_ids_[row]);
  }
  rows_.swap(kept);
  row_ids_.swap(kept_ids);
  selected_rows_.clear();
}

void FakeRuntime::status_set_part_text(Control bar, int part, const Text& text) {
  if (bar != Control::状态条1 || part < 0 || static_cast<std::size_t>(part) >= status_parts_.size()) {
    return;
  }
  status_parts_[static_cast<std::size_t>(part)] = text;
}

void FakeRuntime::show_message(const Text& text) {
  messages_.push_back(text);
  ++modal_boxes_opened_;
  // The hook runs after the message is recorded, so it already sees it in messages().
  if (message_hook_) message_hook_(text);
}

void FakeRuntime::pump_pending_events() {
  ++pump_calls_;
  dispatch_queued();
}

void FakeRuntime::post_to_window(std::function<void()> task) {
  const std::lock_guard lock(posted_mutex_);
  posted_.push_back(std::move(task));
}

std::size_t FakeRuntime::posted_waiting() {
  const std::lock_guard lock(posted_mutex_);
  return posted_.size();
}

void FakeRuntime::dispatch_queued() {
  // Events queued by a running event are dispatched in the same call, as the product's
  // queue is drained until empty. Once the program has ended nothing more runs.
  for (;;) {
    std::function<void()> event;
    if (!events_.empty()) {
      event = std::move(events_.front());
      events_.pop_front();
    } else {
      const std::lock_guard lock(posted_mutex_);
      if (posted_.empty()) break;
      // The lock is held only while a task is taken, so a running task can post again without
      // blocking.
      event = std::move(posted_.front());
      posted_.pop_front();
    }
    // The event is already taken off its queue when the end is noticed, so it is dropped, not
    // kept.
    if (ended()) break;
    event();
  }
}

Text FakeRuntime::program_directory() { return program_directory_; }

Text FakeRuntime::start_folder() {
  // Without a start folder set, the program directory stands in for it.
  return start_folder_.empty() ? program_directory_ : start_folder_;
}

bool FakeRuntime::set_current_folder(const Text& folder) {
  // Only records the folder; the process's own folder is left unchanged.
  current_folders_.push_back(folder);
  return true;
}

Bytes FakeRuntime::load_file_bytes(const Text& path) {
  if (path.empty()) return {};
  std::error_code error;
  // Missing paths, folders and other non-regular files load as no bytes.
  if (!fs::is_regular_file(fs::path(path), error)) return {};
  return read_whole_file(path);
}

bool FakeRuntime::save_file_bytes(const Text& path, const Bytes& bytes) {
  bool succeeded = false;
  // Read-only paths are matched by exact text; an empty path is never written.
  if (!path.empty() && read_only_.count(path) == 0) {
    succeeded = write_whole_file(
        path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  }
  // Every call is recorded with its result, failed ones included.
  saves_.push_back(SaveCall{path, bytes, succeeded});
  return succeeded;
}

void FakeRuntime::register_exit_cleanup(std::function<void()> cleanup) {
  cleanups_.push_back(std::move(cleanup));
}

void FakeRuntime::end_program(int exit_code) {
  const bool first = exit_codes_.empty();
  exit_codes_.push_back(exit_code);
  // Later calls are recorded only, so each clean-up runs at most once.
  if (!first) return;
  for (const auto& cleanup : cleanups_) {
    cleanup();
    ++cleanups_run_;
  }
}

void FakeRuntime::show_main_window() { window_shown_ = true; }

void FakeRuntime::run_event_loop() {
  ++event_loop_runs_;
  dispatch_queued();
}

void FakeRuntime::queue_event(std::function<void()> event) { events_.push_back(std::move(event)); }

void FakeRuntime::answer_dialog_confirm(const Text& path) {
  dialog_answers_.push_back(DialogAnswer{true, path});
}

void FakeRuntime::answer_dialog_cancel() { dialog_answers_.push_back(DialogAnswer{false, {}}); }

TextArray FakeRuntime::list_column(int column) const {
  TextArray out;
  // A column other than 0 or 1 gives an empty array.
  if (column < 0 || column > 1) return out;
  for (const auto& row : rows_) out.push_back(row[static_cast<std::size_t>(column)]);
  return out;
}

Text FakeRuntime::status_part(int part) const {
  if (part < 0 || static_cast<std::size_t>(part) >= status_parts_.size()) return {};
  return status_parts_[static_cast<std::size_t>(part)];
}

}  // namespace brimlow::testing_support
