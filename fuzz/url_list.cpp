// List import and save over arbitrary rows and arbitrary list files, through the window
// runtime's fake with its files kept in memory. Properties: importing what a save wrote
// gives the rows back, for rows without commas where the last one is not empty (a comma at
// the very end of a list file ends the list) and no row but the last ends in a lone lead
// byte (the file is split character by character, so that byte takes the comma after it
// as its trail byte); an import keeps every byte of the file up to its first NUL, and
// saving the imported rows writes those bytes back.

#include <map>

#include "fuzz/fuzz_support.h"
#include "shell/url_list.h"
#include "tests/support/fake_runtime.h"

namespace brimlow {
namespace {

const Text kListFile = "/list/urls.txt";

// The fake runtime with its list files in memory instead of on disk.
class MemoryFileRuntime : public testing_support::FakeRuntime {
 public:
  Bytes load_file_bytes(const Text& path) override {
    const auto found = files_.find(path);
    return found == files_.end() ? Bytes() : found->second;
  }
  bool save_file_bytes(const Text& path, const Bytes& bytes) override {
    files_[path] = bytes;
    return true;
  }

 private:
  std::map<Text, Bytes> files_;
};

TextArray rows_of(MemoryFileRuntime& runtime) {
  TextArray rows;
  for (int row = 0; row < runtime.list_row_count(Control::超级列表框1); ++row) {
    rows.push_back(runtime.list_get_cell(Control::超级列表框1, row, 1));
  }
  return rows;
}

// A fresh window that imports `file` and returns its rows; `saved` gets what the window then
// writes back when it closes.
TextArray import_file(const Bytes& file, Bytes* saved = nullptr) {
  MemoryFileRuntime runtime;
  ProgramState state;
  runtime.save_file_bytes(kListFile, file);
  runtime.answer_dialog_confirm(kListFile);
  import_url_file(runtime, state);
  const TextArray rows = rows_of(runtime);
  if (saved) {
    save_url_list(runtime);
    *saved = runtime.load_file_bytes(kListFile);
  }
  return rows;
}

Bytes save_rows(const TextArray& rows) {
  MemoryFileRuntime runtime;
  for (const Text& row : rows) append_url_row(runtime, row);
  runtime.set_dialog_file_name(Control::通用对话框1, kListFile);
  save_url_list(runtime);
  return runtime.load_file_bytes(kListFile);
}

bool ends_in_lone_lead_byte(const Text& row) {
  return !row.empty() && fuzz::character_starts(row)[row.size() - 1] &&
         is_lead_byte(static_cast<unsigned char>(row.back()));
}

Text join(const TextArray& rows) {
  Text out;
  for (std::size_t i = 0; i < rows.size(); ++i) out += (i > 0 ? "," : "") + rows[i];
  return out;
}

}  // namespace
}  // namespace brimlow

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  using namespace brimlow;
  FuzzedDataProvider data(bytes, size);
  const bool rows_first = data.ConsumeBool();
  if (rows_first) {
    TextArray rows;
    while (data.remaining_bytes() > 0 && rows.size() < 64) {
      Text row = fuzz::take_text(data, 64);
      row.erase(std::remove(row.begin(), row.end(), ','), row.end());
      rows.push_back(row);
    }
    while (!rows.empty() && rows.back().empty()) rows.pop_back();
    if (rows.size() > 1 && std::any_of(rows.begin(), rows.end() - 1, ends_in_lone_lead_byte)) {
      return 0;
    }
    FUZZ_CHECK(import_file(save_rows(rows)) == rows);
  } else {
    const std::string content = data.ConsumeRemainingBytesAsString();
    const Bytes file(content.begin(), content.end());
    Bytes saved;
    const TextArray rows = import_file(file, &saved);
    const Text text = text_from_bytes(file);
    const Text joined = join(rows);
    FUZZ_CHECK(joined == text || joined + "," == text);
    FUZZ_CHECK(text_from_bytes(saved) == joined);
  }
  return 0;
}
