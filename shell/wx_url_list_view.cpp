#include "shell/wx_url_list_view.h"

#include "base/codepage.h"
#include "platform/process.h"
#include "runtime/window_texts.h"
#include "shell/wx_text.h"

namespace brimlow {

UrlListView::UrlListView(wxWindow* parent, const wxPoint& position, const wxSize& size)
    : wxListCtrl(parent, wxID_ANY, position, size,
                 wxLC_REPORT | wxLC_VIRTUAL | wxLC_HRULES | wxLC_VRULES | wxLC_EDIT_LABELS |
                     wxBORDER_SIMPLE) {
  AppendColumn(to_wx(gbk(window_text::kNumberColumn)), wxLIST_FORMAT_LEFT, 50);
  AppendColumn(to_wx(gbk(window_text::kAddressColumn)), wxLIST_FORMAT_LEFT, 220);
  SetBackgroundColour(*wxWHITE);
  SetForegroundColour(*wxBLACK);
  SetItemCount(0);
  Bind(wxEVT_LIST_END_LABEL_EDIT, &UrlListView::on_end_label_edit, this);
}

void UrlListView::append_row() {
  cells_.append_row();
  note_change();
}

void UrlListView::set_cell(int row, int column, const Text& text) {
  if (row < 0 || row >= row_count() || column < 0 || column >= kColumns) return;
  cells_.set_cell(row, column, text);
  note_change();
}

std::vector<int> UrlListView::selected_rows() const {
  std::vector<int> rows;
  for (long item = GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); item != -1;
       item = GetNextItem(item, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)) {
    // The display can lag behind the store only by rows appended since; shown rows exist.
    if (item < row_count()) rows.push_back(static_cast<int>(item));
  }
  return rows;
}

void UrlListView::remove_rows(const std::vector<int>& rows) {
  if (rows.empty()) return;
  SetItemState(-1, 0, wxLIST_STATE_SELECTED);
  cells_.remove_rows(rows);
  display_stale_ = true;
  sync_display();
}

void UrlListView::note_change() {
  if (display_stale_) return;
  display_stale_ = true;
  // One redraw after the current handler, however many rows it changed.
  CallAfter([this] { sync_display(); });
}

void UrlListView::sync_display() {
  if (!display_stale_) return;
  display_stale_ = false;
  const long shown = GetItemCount();
  if (shown != row_count()) SetItemCount(row_count());
  Refresh();
  // A bulk import leaves its split buffers freed in small pieces all over the heap; hand
  // those pages back rather than carry them for the rest of the run.
  if (row_count() - shown >= kBulkRows) return_free_memory();
}

wxString UrlListView::OnGetItemText(long item, long column) const {
  return to_wx(cell(static_cast<int>(item), static_cast<int>(column)));
}

void UrlListView::on_end_label_edit(wxListEvent& event) {
  // Only the first column is editable; a virtual list keeps the edit only if we store it.
  if (event.IsEditCancelled()) return;
  const long row = event.GetIndex();
  if (row < 0 || row >= row_count()) return;
  cells_.set_cell(static_cast<int>(row), 0, from_wx(event.GetLabel()));
  RefreshItem(row);
}

}  // namespace brimlow
