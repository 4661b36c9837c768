// The Delete key on the real list under Xvfb: rows selected with the mouse go and the rest
// are numbered anew, on the screen and in the store; while monitoring is on the message box
// comes instead; a Delete typed into the number's in-place editor edits the number only.

#include <cstdint>
#include <string>
#include <vector>

#include <wx/listctrl.h>
#include <wx/textctrl.h>

#include "base/codepage.h"
#include "runtime/window_texts.h"
#include "shell/url_list.h"
#include "shell/wx_url_list_view.h"
#include "tests/shell/gui_fixture.h"

namespace brimlow::testing {
namespace {

using namespace std::chrono_literals;

class GuiDeleteRows : public MainWindowFixture {
 protected:
  void add_rows(int count) {
    for (int i = 0; i < count; ++i) append_url_row(*runtime_, "http://h" + std::to_string(i) + "/");
    pump_for(50ms);
  }

  // A click on a row as the user makes it, with Ctrl held to add to the selection.
  void click_row(int row, bool add_to_selection) {
    UrlListView* list = window_->url_list();
    wxRect rect;
    ASSERT_TRUE(list->GetItemRect(row, rect));
    const wxPoint inside(rect.x + rect.width / 2, rect.y + rect.height / 2);
    simulator_.MouseMove(list->ClientToScreen(inside));
    pump_for(30ms);
    if (add_to_selection) simulator_.KeyDown(WXK_CONTROL);
    simulator_.MouseClick();
    if (add_to_selection) simulator_.KeyUp(WXK_CONTROL);
    pump_for(80ms);
  }

  TextArray column(int number) {
    TextArray cells;
    for (int row = 0; row < runtime_->list_row_count(Control::超级列表框1); ++row) {
      cells.push_back(runtime_->list_get_cell(Control::超级列表框1, row, number));
    }
    return cells;
  }
};

TEST_F(GuiDeleteRows, DeleteRemovesTheRowsSelectedWithTheMouseAndNumbersTheRest) {
  add_rows(5);
  click_row(1, false);
  click_row(3, true);
  ASSERT_EQ(runtime_->list_selected_rows(Control::超级列表框1), (std::vector<int>{1, 3}));
  // The keys go to the list (GTK's list draws its rows in a child window of its own).
  const wxWindow* focus = wxWindow::FindFocus();
  ASSERT_TRUE(focus != nullptr &&
              (focus == window_->url_list() || focus->GetParent() == window_->url_list()));

  std::vector<std::uint64_t> kept_ids;
  for (int row : {0, 2, 4}) kept_ids.push_back(runtime_->list_row_id(Control::超级列表框1, row));
  press(WXK_DELETE);
  EXPECT_TRUE(messages_.empty());
  EXPECT_EQ(column(1), (TextArray{"http://h0/", "http://h2/", "http://h4/"}));
  // Each row that stays keeps its identity (a monitor pass in progress follows it by that).
  for (int row = 0; row < 3; ++row) {
    EXPECT_EQ(runtime_->list_row_id(Control::超级列表框1, row), kept_ids[row]) << row;
  }
  EXPECT_EQ(column(0), (TextArray{"1", "2", "3"}));
  UrlListView* list = window_->url_list();
  pump_for(50ms);
  ASSERT_EQ(list->GetItemCount(), 3);
  EXPECT_EQ(list->GetItemText(2, 0), "3");
  EXPECT_EQ(list->GetItemText(2, 1), "http://h4/");
  EXPECT_EQ(list->GetSelectedItemCount(), 0);

  // Nothing selected: Delete does nothing.
  press(WXK_DELETE);
  EXPECT_EQ(runtime_->list_row_count(Control::超级列表框1), 3);
  EXPECT_TRUE(messages_.empty());

  // The row the keyboard was on is gone: the arrows pick a row that is there, and Delete
  // takes that one.
  press(WXK_UP);
  ASSERT_EQ(runtime_->list_selected_rows(Control::超级列表框1).size(), 1u);
  const int picked = runtime_->list_selected_rows(Control::超级列表框1).front();
  const Text picked_address = runtime_->list_get_cell(Control::超级列表框1, picked, 1);
  press(WXK_DELETE);
  ASSERT_EQ(runtime_->list_row_count(Control::超级列表框1), 2);
  EXPECT_EQ(column(0), (TextArray{"1", "2"}));
  for (const Text& address : column(1)) EXPECT_NE(address, picked_address);
  pump_for(50ms);
  EXPECT_EQ(list->GetItemCount(), 2);
}

TEST_F(GuiDeleteRows, DeleteWhileMonitoringShowsTheMessageAndRemovesNothing) {
  add_rows(3);
  runtime_->set_control_text(Control::编辑框_频率, "10");
  handlers_->toggle_monitor_clicked();
  ASSERT_EQ(runtime_->get_control_text(Control::按钮_监控), gbk(window_text::kSwitchWhenOn));
  click_row(0, false);
  click_row(2, true);
  ASSERT_EQ(runtime_->list_selected_rows(Control::超级列表框1), (std::vector<int>{0, 2}));

  press(WXK_DELETE);
  EXPECT_EQ(messages_, std::vector<Text>{gbk(window_text::kDeleteWhileMonitoring)});
  EXPECT_EQ(column(1), (TextArray{"http://h0/", "http://h1/", "http://h2/"}));
  EXPECT_EQ(column(0), (TextArray{"1", "2", "3"}));
  EXPECT_EQ(window_->url_list()->GetItemCount(), 3);
}

TEST_F(GuiDeleteRows, DeleteInTheNumbersEditorEditsTheNumberOnly) {
  add_rows(2);
  UrlListView* list = window_->url_list();
  list->SetItemState(0, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
  wxTextCtrl* editor = list->EditLabel(0);
  ASSERT_NE(editor, nullptr);
  editor->SetFocus();
  pump_for(50ms);
  editor->SetInsertionPoint(0);
  press(WXK_DELETE);
  EXPECT_EQ(editor->GetValue(), "");
  press(WXK_ESCAPE);
  EXPECT_EQ(runtime_->list_row_count(Control::超级列表框1), 2);
  EXPECT_EQ(column(0), (TextArray{"1", "2"}));
  EXPECT_TRUE(exit_codes_.empty());
}

}  // namespace
}  // namespace brimlow::testing
