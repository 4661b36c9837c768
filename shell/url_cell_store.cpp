#include "shell/url_cell_store.h"

#include <algorithm>

namespace brimlow {

bool UrlCellStore::set_cell(int row, int column, const Text& text) {
  if (!contains(row, column)) return false;
  CellSpan& span = rows_[static_cast<size_t>(row)][static_cast<size_t>(column)];
  // Offsets are 32-bit: a list beyond 4 GiB of text keeps the cell's earlier content.
  constexpr std::size_t kLimit = UINT32_MAX;
  if (text.size() > kLimit || cell_bytes_.size() > kLimit - text.size()) return false;
  wasted_bytes_ += span.length;
  span.offset = static_cast<std::uint32_t>(cell_bytes_.size());
  span.length = static_cast<std::uint32_t>(text.size());
  cell_bytes_ += text;
  compact_if_wasteful();
  return true;
}

void UrlCellStore::remove_rows(std::vector<int> rows) {
  std::sort(rows.begin(), rows.end());
  auto next_removed = rows.begin();
  std::size_t kept = 0;
  // One sweep that moves every kept row's spans up over the removed ones.
  for (std::size_t row = 0; row < rows_.size(); ++row) {
    while (next_removed != rows.end() && *next_removed < static_cast<int>(row)) ++next_removed;
    if (next_removed != rows.end() && *next_removed == static_cast<int>(row)) {
      for (const CellSpan& span : rows_[row]) wasted_bytes_ += span.length;
      continue;
    }
    row_ids_[kept] = row_ids_[row];
    rows_[kept++] = rows_[row];
  }
  rows_.resize(kept);
  row_ids_.resize(kept);
  compact_if_wasteful();
}

Text UrlCellStore::cell(int row, int column) const {
  if (!contains(row, column)) return Text();
  const CellSpan span = rows_[static_cast<size_t>(row)][static_cast<size_t>(column)];
  return cell_bytes_.substr(span.offset, span.length);
}

void UrlCellStore::compact_if_wasteful() {
  // Rewrites are rare (an edited number); copy the live bytes once the waste is both large
  // and more than the live text.
  if (wasted_bytes_ < kWasteLimit || wasted_bytes_ * 2 < cell_bytes_.size()) return;
  std::string compact;
  compact.reserve(cell_bytes_.size() - wasted_bytes_);
  for (auto& row : rows_) {
    for (CellSpan& span : row) {
      const auto offset = static_cast<std::uint32_t>(compact.size());
      compact.append(cell_bytes_, span.offset, span.length);
      span.offset = offset;
    }
  }
  cell_bytes_.swap(compact);
  wasted_bytes_ = 0;
}

}  // namespace brimlow
