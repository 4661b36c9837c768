/*
 * Builds the fixed-size main frame with its controls and passes user actions on to
 * MainWindowHandlers. The constructor only creates and places the widgets; connect_events must run
 * afterwards to bind them. The accessors let the runtime reach each control by its Control value.
 * Once on_close sets closing_, the focus, text, choice and Delete handlers stop calling handlers_
 * while Destroy tears the window down. Dragging the white background panel moves the whole window,
 * using drag_offset_ and mouse capture.
 */
#include "shell/wx_main_window.h"

#include <wx/button.h>
#include <wx/listctrl.h>
#include <wx/choice.h>
#include <wx/panel.h>
#include <wx/statusbr.h>
#include <wx/textctrl.h>

#include <string_view>

#include "base/codepage.h"
#include "runtime/window_texts.h"
#include "shell/wx_interval_arrows.h"
#include "shell/wx_program_icon.h"
#include "shell/wx_style.h"
#include "shell/wx_text.h"
#include "shell/wx_url_list_view.h"

namespace brimlow {

namespace {

// Each control's widget name comes from control_name, converted from UTF-8.
void name_window(wxWindow* window, Control control) {
  window->SetName(wxString::FromUTF8(control_name(control)));
}

// The start text goes from UTF-16 through gbk into a wxString, the same conversion the captions
// and titles use.
wxTextCtrl* make_edit_box(wxWindow* parent, Control control, std::u16string_view start_text,
                          wxRect place) {
  // One line, text centred, no length limit; the entry scrolls sideways by itself.
  auto* box = new wxTextCtrl(parent, wxID_ANY, to_wx(gbk(start_text)), place.GetPosition(),
                             place.GetSize(), wxTE_CENTRE);
  box->SetBackgroundColour(*wxWHITE);
  name_window(box, control);
  return box;
}

wxButton* make_button(wxWindow* parent, Control control, std::u16string_view caption,
                      wxRect place) {
  // wxBU_EXACTFIT drops the platform's default minimum button width, so the rectangle given here
  // decides the size.
  auto* button = new wxButton(parent, wxID_ANY, to_wx(gbk(caption)), place.GetPosition(),
                              place.GetSize(), wxBU_EXACTFIT);
  name_window(button, control);
  return button;
}

}  // namespace

// The style has no resize border or maximize box. The matching minimum and maximum size hints
// below also keep the window at 327 x 389.
MainWindow::MainWindow(MainWindowHandlers& handlers)
    : wxFrame(nullptr, wxID_ANY, to_wx(gbk(window_text::kTitle)), wxDefaultPosition,
              wxSize(kOuterWidth, kOuterHeight),
              wxCAPTION | wxSYSTEM_MENU | wxMINIMIZE_BOX | wxCLOSE_BOX),
      handlers_(handlers) {
  SetFont(compact_font());
  SetBackgroundColour(*wxWHITE);
  SetIcon(program_icon());
  apply_compact_style(*this);
  build_controls();
  // The size is set again after the controls and the status bar exist, so the outer size is 327 x
  // 389 in the end.
  SetSize(kOuterWidth, kOuterHeight);
  SetSizeHints(GetSize(), GetSize());
  // Centred while still hidden; showing is left to the caller.
  Centre(wxBOTH);
}

void MainWindow::build_controls() {
  status_bar_ = new wxStatusBar(this, wxID_ANY, wxSTB_SHOW_TIPS | wxFULL_REPAINT_ON_RESIZE);
  status_bar_->SetFont(status_font());
  // Field 0 is 60 pixels wide and holds the pass-count label. Field 1 is 261 pixels wide and
  // starts empty.
  const int widths[] = {60, 261};
  const int styles[] = {wxSB_FLAT, wxSB_FLAT};
  status_bar_->SetFieldsCount(2, widths);
  status_bar_->SetStatusStyles(2, styles);
  status_bar_->SetStatusText(to_wx(gbk(window_text::kPassCountLabel)), 0);
  name_window(status_bar_, Control::状态条1);
  SetStatusBar(status_bar_);

  // This runs after SetStatusBar, so the client size no longer includes the bar. The panel fills
  // only the area above it.
  background_ = new wxPanel(this, wxID_ANY, wxPoint(0, 0), GetClientSize(), wxTAB_TRAVERSAL);
  background_->SetBackgroundColour(*wxWHITE);
  wxWindow* p = background_;

  // Created in tab order.
  address_box_ = make_edit_box(p, Control::编辑框_网址, window_text::kAddressPlaceholder,
                               wxRect(10, 8, 127, 32));
  interval_box_ = make_edit_box(p, Control::编辑框_频率, window_text::kIntervalPlaceholder,
                                wxRect(140, 8, 45, 32));
  // The arrows report only the direction; on_arrow turns a click into a handler call and reselects
  // the box.
  interval_arrows_ = new IntervalArrows(p, wxPoint(185, 8), wxSize(18, 32),
                                        [this](bool up) { on_arrow(up); });
  add_button_ = make_button(p, Control::按钮_添加, window_text::kAddButton, wxRect(205, 8, 52, 32));
  import_button_ = make_button(p, Control::按钮_导入, window_text::kImportButton,
                               wxRect(259, 8, 52, 32));
  url_list_ = new UrlListView(p, wxPoint(10, 43), wxSize(300, 220));
  name_window(url_list_, Control::超级列表框1);
  post_box_ = make_edit_box(p, Control::编辑框_POST, window_text::kPostPlaceholder,
                            wxRect(10, 266, 222, 20));

  wxArrayString methods;
  for (std::u16string_view method : window_text::kMethods) {
    methods.Add(to_wx(gbk(method)));
  }
  method_list_ = new wxChoice(p, wxID_ANY, wxPoint(238, 267), wxSize(72, 20), methods);
  // The choice starts on the first method text.
  method_list_->SetSelection(0);
  name_window(method_list_, Control::组合框1);

  mail_box_ = make_edit_box(p, Control::编辑框_邮箱, window_text::kMailPlaceholder,
                            wxRect(10, 289, 300, 20));
  monitor_button_ = make_button(p, Control::按钮_监控, window_text::kSwitchWhenOff,
                                wxRect(9, 312, 302, 23));

  // GTK lets a widget grow to its theme's minimum; pin every control to its rectangle.
  for (wxWindow* child : p->GetChildren()) {
    const wxSize size = child->GetSize();
    child->SetMinSize(size);
    child->SetMaxSize(size);
  }
}

void MainWindow::connect_events() {
  // The same focus rules apply to all four boxes. Each lambda captures its own Control, so one
  // handler serves them all.
  const std::pair<wxTextCtrl*, Control> boxes[] = {
      {address_box_, Control::编辑框_网址},
      {interval_box_, Control::编辑框_频率},
      {post_box_, Control::编辑框_POST},
      {mail_box_, Control::编辑框_邮箱},
  };
  for (const auto& [box, control] : boxes) {
    box->Bind(wxEVT_SET_FOCUS, [this, control = control](wxFocusEvent& event) {
      // Skip comes first, so the toolkit's own focus handling (caret, selection) still runs even
      // while closing.
      event.Skip();
      if (!closing_) handlers_.focus_entered(control);
    });
    box->Bind(wxEVT_KILL_FOCUS, [this, control = control](wxFocusEvent& event) {
      event.Skip();
      if (!closing_) handlers_.focus_left(control);
    });
  }
  // Typed characters are filtered before they reach the box; see on_interval_char.
  interval_box_->Bind(wxEVT_CHAR, &MainWindow::on_interval_char, this);
  // What a check or an alert takes reaches the monitor as it is typed or chosen.
  for (wxTextCtrl* box : {post_box_, mail_box_}) {
    box->Bind(wxEVT_TEXT, [this](wxCommandEvent& event) {
      event.Skip();
      if (!closing_) handlers_.check_settings_changed();
    });
  }
  method_list_->Bind(wxEVT_CHOICE, [this](wxCommandEvent& event) {
    event.Skip();
    if (!closing_) handlers_.check_settings_changed();
  });
  // The buttons do not check closing_.
  add_button_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { handlers_.add_url_clicked(); });
  import_button_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { handlers_.import_clicked(); });
  monitor_button_->Bind(wxEVT_BUTTON,
                        [this](wxCommandEvent&) { handlers_.toggle_monitor_clicked(); });
  url_list_->Bind(wxEVT_LIST_KEY_DOWN, &MainWindow::on_list_key, this);
  // A char hook on the frame sees keys before the focused control does, so Esc can close the
  // window from any control.
  Bind(wxEVT_CHAR_HOOK, &MainWindow::on_char_hook, this);
  Bind(wxEVT_CLOSE_WINDOW, &MainWindow::on_close, this);
  background_->Bind(wxEVT_LEFT_DOWN, &MainWindow::on_background_down, this);
  background_->Bind(wxEVT_MOTION, &MainWindow::on_background_motion, this);
  background_->Bind(wxEVT_LEFT_UP, &MainWindow::on_background_up, this);
  // wx requires a capture-lost handler on a window that captures the mouse. Nothing needs undoing
  // because the capture is already gone.
  background_->Bind(wxEVT_MOUSE_CAPTURE_LOST, [](wxMouseCaptureLostEvent&) {});
}

// Returns nullptr for any other control. WxRuntime relies on this to try the edit boxes, then the
// buttons, then the choice.
wxTextCtrl* MainWindow::edit_box(Control control) const {
  switch (control) {
    case Control::编辑框_网址: return address_box_;
    case Control::编辑框_频率: return interval_box_;
    case Control::编辑框_POST: return post_box_;
    case Control::编辑框_邮箱: return mail_box_;
    default: return nullptr;
  }
}

wxButton* MainWindow::button(Control control) const {
  switch (control) {
    case Control::按钮_添加: return add_button_;
    case Control::按钮_导入: return import_button_;
    case Control::按钮_监控: return monitor_button_;
    default: return nullptr;
  }
}

// A key that is not skipped is swallowed here, so a refused character never reaches the box.
void MainWindow::on_interval_char(wxKeyEvent& event) {
  const wxChar character = event.GetUnicodeKey();
  // Navigation and editing keys carry no character; control characters (Backspace, Ctrl+V
  // and the like) and shortcuts keep working as usual.
  if (character == WXK_NONE || character < 0x20 || character == 0x7f || event.ControlDown() ||
      event.AltDown() || interval_box_accepts(static_cast<char32_t>(character))) {
    event.Skip();
  }
}

void MainWindow::on_list_key(wxListEvent& event) {
  // The list's own keys only: a Delete typed into the first column's in-place editor edits
  // the number and never reaches here.
  const int key = event.GetKeyCode();
  // Delete is handled without Skip, so the list's default key handling never sees it. During
  // closing it passes on as an ordinary key.
  if ((key == WXK_DELETE || key == WXK_NUMPAD_DELETE) && !closing_) {
    handlers_.delete_pressed();
    return;
  }
  event.Skip();
}

void MainWindow::on_char_hook(wxKeyEvent& event) {
  // Esc in the list's in-place editor cancels that edit; anywhere else it closes.
  if (event.GetKeyCode() == WXK_ESCAPE && !event.HasAnyModifiers() &&
      !url_list_->GetEditControl()) {
    // Close(true) cannot be vetoed and arrives at on_close.
    Close(true);
    return;
  }
  event.Skip();
}

void MainWindow::on_close(wxCloseEvent&) {
  // Closing is never asked about: the window goes at once, and its going saves the list
  // and ends the program. The guard keeps a second close (nested inside the first one's
  // handlers) from saving twice.
  if (closing_) return;
  // closing_ is set before the handler runs, so focus and text events raised while the window is
  // torn down stay away from handlers_.
  closing_ = true;
  // The handler runs before Destroy, while the controls and the list rows can still be read.
  handlers_.window_destroying();
  Destroy();
}

void MainWindow::on_arrow(bool up) {
  // The handler may rewrite the box's text; focusing and selecting it afterwards lets the next
  // typed digits replace the whole value.
  handlers_.interval_arrow_clicked(up);
  interval_box_->SetFocus();
  interval_box_->SelectAll();
  // Queued behind the caret placement that a text write into a focused box queues.
  wxTextCtrl* box = interval_box_;
  box->CallAfter([box] { box->SelectAll(); });
}

void MainWindow::on_background_down(wxMouseEvent& event) {
  // The offset is in screen coordinates. Example: pointer at (300, 200) and window at (250, 150)
  // gives (50, 50). A later pointer at (400, 260) then moves the window to (350, 210).
  drag_offset_ = background_->ClientToScreen(event.GetPosition()) - GetPosition();
  // With the mouse captured, motion keeps arriving even when the pointer leaves the panel during a
  // fast drag.
  if (!background_->HasCapture()) background_->CaptureMouse();
}

void MainWindow::on_background_motion(wxMouseEvent& event) {
  // Motion without capture, or with the left button already up, moves nothing.
  if (!background_->HasCapture() || !event.LeftIsDown()) return;
  Move(background_->ClientToScreen(event.GetPosition()) - drag_offset_);
}

void MainWindow::on_background_up(wxMouseEvent&) {
  if (background_->HasCapture()) background_->ReleaseMouse();
}

}  // namespace brimlow
