#pragma once
// The URL list's rows as two flat buffers: every cell's bytes in one string and a span per
// cell, so rows keep their exact bytes and 100,000 rows cost two allocations, not 200,000
// separately allocated strings. No toolkit: the list view draws from it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/text.h"

namespace brimlow {

class UrlCellStore {
 public:
  static constexpr int kColumns = 2;
  // The most bytes a rewrite may leave behind before the live bytes are copied together.
  static constexpr std::size_t kWasteLimit = std::size_t{1} << 20;

  void append_row() {
    rows_.emplace_back();
    row_ids_.push_back(++last_row_id_);
  }
  int row_count() const { return static_cast<int>(rows_.size()); }
  // Takes rows out (any order; rows that are not there are ignored); the rows after them
  // move up with their bytes untouched. The removed cells' bytes count as waste.
  void remove_rows(std::vector<int> rows);

  // Cells outside the rows or columns are ignored on write (false) and read as empty. A
  // write that would take the buffer beyond 4 GiB keeps the cell as it was (false).
  bool set_cell(int row, int column, const Text& text);
  Text cell(int row, int column) const;
  // The row's identity: given at append, never reused, kept while rows before it are
  // removed; 0 for a row that is not there.
  std::uint64_t row_id(int row) const {
    return row >= 0 && row < row_count() ? row_ids_[static_cast<std::size_t>(row)] : 0;
  }

  // Bytes held, the live ones and what rewritten cells left behind.
  std::size_t stored_bytes() const { return cell_bytes_.size(); }

 private:
  struct CellSpan {
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
  };
  bool contains(int row, int column) const {
    return row >= 0 && row < row_count() && column >= 0 && column < kColumns;
  }
  void compact_if_wasteful();

  // Every cell's bytes, appended as they are written. A rewritten cell leaves its old bytes
  // behind as waste until the next compaction.
  std::string cell_bytes_;
  std::size_t wasted_bytes_ = 0;
  std::vector<std::array<CellSpan, kColumns>> rows_;
  std::vector<std::uint64_t> row_ids_;  // one per row, beside rows_
  std::uint64_t last_row_id_ = 0;
};

}  // namespace brimlow
