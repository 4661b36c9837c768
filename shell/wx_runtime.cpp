#include "shell/wx_runtime.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/filedlg.h>
#include <wx/msgdlg.h>
#include <wx/statusbr.h>
#include <wx/textctrl.h>

#include "base/codepage.h"
#include "platform/list_files.h"
#include "platform/process.h"
#include "platform/start_folder.h"
#include "runtime/window_texts.h"
#include "shell/main_window_handlers.h"
#include "shell/wx_main_window.h"
#include "shell/wx_text.h"
#include "shell/wx_toolkit_events.h"
#include "shell/wx_url_list_view.h"

namespace brimlow {

namespace {

// Upper bound of toolkit dispatches in one pump: a source that stays ready for ever (an idle
// handler asking for more) must not turn "dispatch what is queued" into a busy loop.
constexpr int kMaxDispatchesPerPump = 10000;

}  // namespace

WxRuntime::WxRuntime()
    : timer_(*this),
      dialog_file_name_(gbk(window_text::kListFilePattern)) {}

WxRuntime::~WxRuntime() {
  timer_.Stop();
  posted_.DeletePendingEvents();
}

void WxRuntime::answer_messages_with(std::function<void(const Text&)> answer) {
  message_answer_ = std::move(answer);
}

void WxRuntime::answer_file_dialog_with(std::function<std::optional<Text>()> answer) {
  dialog_answer_ = std::move(answer);
}

void WxRuntime::end_program_with(std::function<void(int)> ending) { ending_ = std::move(ending); }

Text WxRuntime::get_control_text(Control control) {
  if (!window_) return Text();
  if (wxTextCtrl* box = window_->edit_box(control)) return from_wx(box->GetValue());
  if (wxButton* button = window_->button(control)) return from_wx(button->GetLabel());
  if (control == Control::组合框1) return from_wx(window_->method_list()->GetStringSelection());
  return Text();
}

void WxRuntime::set_control_text(Control control, const Text& text) {
  if (!window_) return;
  if (wxTextCtrl* box = window_->edit_box(control)) {
    const wxString value = to_wx(text);
    // Rewriting an unchanged text would move the caret and selection for nothing.
    if (box->GetValue() != value) {
      box->ChangeValue(value);
      // A text written while the user is in the box (the "http://" of the address box)
      // is typed on from its end, also when a mouse click is still placing the caret.
      if (box->HasFocus()) {
        box->SetInsertionPointEnd();
        box->CallAfter([box] { box->SetInsertionPointEnd(); });
      }
    }
  } else if (wxButton* button = window_->button(control)) {
    button->SetLabel(to_wx(text));
  }
}

int WxRuntime::get_selection(Control control) {
  if (!window_ || control != Control::组合框1) return -1;
  return window_->method_list()->GetSelection();
}

void WxRuntime::set_selection(Control control, int index) {
  if (!window_ || control != Control::组合框1) return;
  wxChoice* list = window_->method_list();
  const bool valid = index >= 0 && static_cast<unsigned>(index) < list->GetCount();
  list->SetSelection(valid ? index : wxNOT_FOUND);
}

int WxRuntime::get_timer_period(Control timer) { return is_timer(timer) ? timer_period_ : 0; }

void WxRuntime::set_timer_period(Control timer, int milliseconds) {
  if (!is_timer(timer) || milliseconds == timer_period_) return;
  timer_period_ = milliseconds;
  // A new period starts counting from now.
  if (milliseconds > 0) {
    timer_.Start(milliseconds, wxTIMER_CONTINUOUS);
  } else {
    timer_.Stop();
  }
}

void WxRuntime::fire_periodic_event() {
  if (handlers_ && timer_period_ > 0) handlers_->timer_fired();
}

Text WxRuntime::get_dialog_file_name(Control dialog) {
  return dialog == Control::通用对话框1 ? dialog_file_name_ : Text();
}

void WxRuntime::set_dialog_file_name(Control dialog, const Text& path) {
  if (dialog == Control::通用对话框1) dialog_file_name_ = path;
}

void WxRuntime::set_dialog_folder(Control dialog, const Text& folder) {
  if (dialog == Control::通用对话框1) dialog_folder_ = folder;
}

bool WxRuntime::run_file_dialog(Control dialog) {
  if (dialog != Control::通用对话框1) return false;
  if (dialog_answer_) {
    std::optional<Text> chosen = dialog_answer_();
    if (!chosen) return false;
    dialog_file_name_ = *chosen;
    return true;
  }
  const wxString name = to_wx(dialog_file_name_);
  const wxString wildcard = to_wx(gbk(window_text::kListFileFilter)) + wxS("|*.txt");
  wxFileDialog chooser(window_, wxFileSelectorPromptStr, to_wx(dialog_folder_),
                       name.AfterLast('/'), wildcard, wxFD_OPEN | wxFD_FILE_MUST_EXIST);
  chooser.SetName(wxString::FromUTF8(control_name(Control::通用对话框1)));
  const bool confirmed = chooser.ShowModal() == wxID_OK;
  if (confirmed) dialog_file_name_ = from_wx(chooser.GetPath());
  reactivate_main_window();
  return confirmed;
}

void WxRuntime::list_append_row(Control list) {
  if (window_ && list == Control::超级列表框1) window_->url_list()->append_row();
}

int WxRuntime::list_row_count(Control list) {
  if (!window_ || list != Control::超级列表框1) return 0;
  return window_->url_list()->row_count();
}

void WxRuntime::list_set_cell(Control list, int row, int column, const Text& text) {
  if (window_ && list == Control::超级列表框1) window_->url_list()->set_cell(row, column, text);
}

Text WxRuntime::list_get_cell(Control list, int row, int column) {
  if (!window_ || list != Control::超级列表框1) return Text();
  return window_->url_list()->cell(row, column);
}

std::uint64_t WxRuntime::list_row_id(Control list, int row) {
  if (!window_ || list != Control::超级列表框1) return 0;
  return window_->url_list()->row_id(row);
}

std::vector<int> WxRuntime::list_selected_rows(Control list) {
  if (!window_ || list != Control::超级列表框1) return {};
  return window_->url_list()->selected_rows();
}

void WxRuntime::list_remove_rows(Control list, const std::vector<int>& rows) {
  if (window_ && list == Control::超级列表框1) window_->url_list()->remove_rows(rows);
}

void WxRuntime::status_set_part_text(Control bar, int part, const Text& text) {
  if (!window_ || bar != Control::状态条1) return;
  wxStatusBar* status = window_->status_bar();
  if (part < 0 || part >= status->GetFieldsCount()) return;
  status->SetStatusText(to_wx(text), part);
}

void WxRuntime::show_message(const Text& text) {
  if (message_answer_) {
    message_answer_(text);
    return;
  }
  wxMessageDialog box(nullptr, to_wx(text), to_wx(gbk(window_text::kMessageCaption)),
                      wxOK | wxICON_NONE);
  box.ShowModal();
  reactivate_main_window();
}

void WxRuntime::reactivate_main_window() {
  // The box has no owner, so nothing hands the activation back when it closes; without
  // this the main window (and its edit boxes' focus rules) would wait for a click on its
  // title bar, or for ever where no window manager runs.
  if (window_ && window_->IsShown()) window_->Raise();
}

void WxRuntime::post_to_window(std::function<void()> task) {
  // Queued from any thread; wx dispatches it on the window thread, in the main loop or in
  // a modal box's.
  posted_.CallAfter(std::move(task));
}

void WxRuntime::pump_pending_events() {
  // The toolkit's queue first (input, redraws, the timer's ticks), then the events queued
  // inside wx (the periodic event among them); again while either produced more work.
  int budget = kMaxDispatchesPerPump;
  for (;;) {
    const int toolkit_events = dispatch_toolkit_events(budget);
    budget -= toolkit_events;
    bool dispatched = toolkit_events > 0;
    if (wxTheApp && wxTheApp->HasPendingEvents()) {
      wxTheApp->ProcessPendingEvents();
      dispatched = true;
    }
    if (!dispatched || budget <= 0) break;
  }
}

Text WxRuntime::program_directory() {
  const std::string path = program_directory_path();
  return from_wx(wxString::FromUTF8(path.data(), path.size()));
}

Text WxRuntime::start_folder() {
  const std::string path = start_folder_for(program_directory_path());
  return from_wx(wxString::FromUTF8(path.data(), path.size()));
}

bool WxRuntime::set_current_folder(const Text& folder) {
  return !folder.empty() && change_current_folder(file_system_path(folder));
}

Bytes WxRuntime::load_file_bytes(const Text& path) {
  return path.empty() ? Bytes() : load_list_file(file_system_path(path));
}

bool WxRuntime::save_file_bytes(const Text& path, const Bytes& bytes) {
  return !path.empty() && save_list_file(file_system_path(path), bytes);
}

void WxRuntime::register_exit_cleanup(std::function<void()> cleanup) {
  exit_cleanups_.push_back(std::move(cleanup));
}

void WxRuntime::end_program(int exit_code) {
  // Taken out first, so a clean-up that ends the program again cannot run them twice.
  std::vector<std::function<void()>> cleanups;
  cleanups.swap(exit_cleanups_);
  for (auto& cleanup : cleanups) {
    if (cleanup) cleanup();
  }
  if (ending_) {
    ending_(exit_code);
    return;
  }
  // Ends right here, also from nested event processing: the window's teardown does not run.
  end_process_now(exit_code);
}

void WxRuntime::show_main_window() {
  if (!handlers_ || window_) return;
  window_ = new MainWindow(*handlers_);
  window_->Bind(wxEVT_DESTROY, [this](wxWindowDestroyEvent& event) {
    event.Skip();
    if (event.GetEventObject() == window_) window_ = nullptr;
  });
  // The focus starts on the Add button, so every edit box shows its placeholder; set before
  // showing too, or GTK hands it to the first entry when the window maps.
  wxButton* add_button = window_->button(Control::按钮_添加);
  add_button->SetFocus();
  window_->connect_events();
  window_->Show();
  add_button->SetFocus();
}

void WxRuntime::run_event_loop() {
  if (wxTheApp) wxTheApp->OnRun();
}

}  // namespace brimlow
