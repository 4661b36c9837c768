// The list view's cell store: rows keep their exact bytes through appends, rewrites and the
// compaction that drops the bytes rewrites left behind.

#include "shell/url_cell_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace brimlow {
namespace {

TEST(UrlCellStoreTest, NewRowsAreEmptyAndCellsKeepTheirExactBytes) {
  UrlCellStore store;
  EXPECT_EQ(store.row_count(), 0);
  store.append_row();
  store.append_row();
  EXPECT_EQ(store.row_count(), 2);
  EXPECT_EQ(store.cell(1, 1), "");
  // Bytes that are not valid GBK, and a lone lead byte at the end, stay as written.
  const Text odd = "http://a/\xFF\x80\xD6";
  EXPECT_TRUE(store.set_cell(1, 1, odd));
  EXPECT_TRUE(store.set_cell(1, 0, "2"));
  EXPECT_TRUE(store.set_cell(0, 1, "http://b/"));
  EXPECT_EQ(store.cell(1, 1), odd);
  EXPECT_EQ(store.cell(1, 0), "2");
  EXPECT_EQ(store.cell(0, 1), "http://b/");
  EXPECT_EQ(store.cell(0, 0), "");
}

TEST(UrlCellStoreTest, CellsOutsideTheRowsOrColumnsAreIgnoredAndReadEmpty) {
  UrlCellStore store;
  store.append_row();
  ASSERT_TRUE(store.set_cell(0, 0, "1"));
  for (const auto& [row, column] : {std::pair{-1, 0}, std::pair{1, 0}, std::pair{0, -1},
                                    std::pair{0, UrlCellStore::kColumns}}) {
    EXPECT_FALSE(store.set_cell(row, column, "x")) << row << "," << column;
    EXPECT_EQ(store.cell(row, column), "") << row << "," << column;
  }
  EXPECT_EQ(store.cell(0, 0), "1");
  EXPECT_EQ(store.stored_bytes(), 1u);
}

TEST(UrlCellStoreTest, RewritingOneCellLeavesItsNeighboursAlone) {
  UrlCellStore store;
  for (int row = 0; row < 3; ++row) {
    store.append_row();
    store.set_cell(row, 0, std::to_string(row + 1));
    store.set_cell(row, 1, "http://site" + std::to_string(row) + "/");
  }
  store.set_cell(1, 0, "twenty");
  store.set_cell(1, 0, "");
  EXPECT_EQ(store.cell(1, 0), "");
  EXPECT_EQ(store.cell(0, 0), "1");
  EXPECT_EQ(store.cell(2, 0), "3");
  EXPECT_EQ(store.cell(1, 1), "http://site1/");
}

// Rewrites leave their old bytes behind; once that waste passes the limit and outweighs the
// live text, the live bytes are copied together, and every cell still reads the same.
TEST(UrlCellStoreTest, CompactionDropsTheWasteAndKeepsEveryCell) {
  UrlCellStore store;
  store.append_row();
  store.append_row();
  store.set_cell(0, 1, "http://kept/");
  const Text big(64 * 1024, 'a');
  std::size_t peak = 0;
  for (int i = 0; i < 40; ++i) {  // 40 x 64 KiB of rewrites: past the 1 MiB limit
    store.set_cell(1, 1, big + std::to_string(i));
    peak = std::max(peak, store.stored_bytes());
  }
  EXPECT_GE(peak, UrlCellStore::kWasteLimit);
  // Without a compaction all 40 rewrites (2.5 MiB) would still be held.
  EXPECT_LT(store.stored_bytes(), UrlCellStore::kWasteLimit + 2 * big.size());
  EXPECT_EQ(store.cell(0, 1), "http://kept/");
  EXPECT_EQ(store.cell(1, 1), big + "39");
  EXPECT_EQ(store.cell(0, 0), "");
}

// Small rewrites never trigger a copy while the waste is under the limit.
TEST(UrlCellStoreTest, WasteUnderTheLimitStaysUntilItCounts) {
  UrlCellStore store;
  store.append_row();
  for (int i = 0; i < 100; ++i) store.set_cell(0, 0, "12345");
  EXPECT_EQ(store.stored_bytes(), 500u);
  EXPECT_EQ(store.cell(0, 0), "12345");
}

// Removing rows moves the later rows' spans up; their bytes are not copied or re-encoded.
TEST(UrlCellStoreTest, RemovedRowsGoAndTheOthersKeepTheirExactBytes) {
  UrlCellStore store;
  const Text cells[][2] = {{"1", "\xFF\xFE"}, {"2", "http://gone/"}, {"3", "\x80\xA1" "b"},
                           {"4", "http://gone-too/"}, {"5", "\xD6"}};
  for (int row = 0; row < 5; ++row) {
    store.append_row();
    store.set_cell(row, 0, cells[row][0]);
    store.set_cell(row, 1, cells[row][1]);
  }
  const std::size_t bytes_before = store.stored_bytes();
  store.remove_rows({3, 1, 3, 9, -1});  // any order; repeats and rows not there ignored
  ASSERT_EQ(store.row_count(), 3);
  for (const auto& [row, old_row] : {std::pair{0, 0}, std::pair{1, 2}, std::pair{2, 4}}) {
    EXPECT_EQ(store.cell(row, 0), cells[old_row][0]) << row;
    EXPECT_EQ(store.cell(row, 1), cells[old_row][1]) << row;
  }
  EXPECT_EQ(store.cell(3, 1), "");
  EXPECT_EQ(store.stored_bytes(), bytes_before);  // small waste stays until it counts
  store.remove_rows({0, 1, 2});
  EXPECT_EQ(store.row_count(), 0);
}

// The monitor follows a row through removals by its identity: it stays with the row, grows
// from the first row to the last, and a removed row's number never comes back.
TEST(UrlCellStoreTest, ARowKeepsItsIdentityThroughRemovalsAndNoneIsReused) {
  UrlCellStore store;
  for (int row = 0; row < 4; ++row) store.append_row();
  const std::uint64_t ids[] = {store.row_id(0), store.row_id(1), store.row_id(2),
                               store.row_id(3)};
  EXPECT_NE(ids[0], 0u);
  EXPECT_TRUE(std::is_sorted(std::begin(ids), std::end(ids)));
  EXPECT_EQ(std::adjacent_find(std::begin(ids), std::end(ids)), std::end(ids));

  store.remove_rows({0, 2});
  EXPECT_EQ(store.row_id(0), ids[1]);
  EXPECT_EQ(store.row_id(1), ids[3]);
  EXPECT_EQ(store.row_id(2), 0u);  // no such row
  EXPECT_EQ(store.row_id(-1), 0u);

  store.remove_rows({0, 1});
  store.append_row();
  EXPECT_GT(store.row_id(0), ids[3]);
}

// The bytes of removed rows are waste like rewritten ones: a large removal gives them back.
TEST(UrlCellStoreTest, RemovingLargeRowsCompactsAndKeepsTheRest) {
  UrlCellStore store;
  const Text big(64 * 1024, 'a');
  for (int row = 0; row < 40; ++row) {
    store.append_row();
    store.set_cell(row, 1, row % 10 == 0 ? "http://kept" + std::to_string(row) + "/" : big);
  }
  std::vector<int> rows;
  for (int row = 0; row < 40; ++row) {
    if (row % 10 != 0) rows.push_back(row);
  }
  store.remove_rows(rows);
  EXPECT_EQ(store.row_count(), 4);
  EXPECT_LT(store.stored_bytes(), 100u);
  for (int row = 0; row < 4; ++row) {
    EXPECT_EQ(store.cell(row, 1), "http://kept" + std::to_string(row * 10) + "/");
  }
}

}  // namespace
}  // namespace brimlow
