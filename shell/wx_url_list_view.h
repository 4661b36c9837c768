#pragma once
// The URL list view: a virtual report list whose rows live in a UrlCellStore, so rows keep
// their exact bytes (the display is only a rendering) and 100,000 rows cost two flat
// buffers, not 100,000 native items.

#include <cstdint>
#include <vector>

#include <wx/listctrl.h>

#include "base/text.h"
#include "shell/url_cell_store.h"

namespace brimlow {

class UrlListView : public wxListCtrl {
 public:
  static constexpr int kColumns = UrlCellStore::kColumns;
  // Appends after which the freed import buffers are returned to the system.
  static constexpr int kBulkRows = 10000;

  UrlListView(wxWindow* parent, const wxPoint& position, const wxSize& size);

  void append_row();
  int row_count() const { return cells_.row_count(); }
  // Cells outside the rows or columns are ignored on write and read as empty.
  void set_cell(int row, int column, const Text& text);
  Text cell(int row, int column) const { return cells_.cell(row, column); }
  std::uint64_t row_id(int row) const { return cells_.row_id(row); }

  // The selected rows, ascending.
  std::vector<int> selected_rows() const;
  // Takes rows out of the store and the display at once and clears the selection, so no
  // selection or drawing ever refers to a row that is gone.
  void remove_rows(const std::vector<int>& rows);

  // Brings the control's row count and drawing up to date with the store. Appends and cell
  // writes only note the change, so a bulk import redraws once, not once per row.
  void sync_display();

 private:
  wxString OnGetItemText(long item, long column) const override;
  void note_change();
  void on_end_label_edit(wxListEvent& event);

  UrlCellStore cells_;
  bool display_stale_ = false;
};

}  // namespace brimlow
