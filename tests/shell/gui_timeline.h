#pragma once
// For window tests whose steps must happen while the code under test holds the window
// thread (inside a run's pumps or a modal box's own loop): the toolkit's boxes on screen,
// and steps timed from a toolkit timer.

#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include <wx/timer.h>

namespace brimlow::testing {

// The toolkit's modal boxes on screen (the message box, a real file dialog).
inline std::vector<GtkDialog*> visible_boxes() {
  std::vector<GtkDialog*> boxes;
  GList* all = gtk_window_list_toplevels();
  for (GList* item = all; item; item = item->next) {
    if (GTK_IS_DIALOG(item->data) && gtk_widget_get_visible(GTK_WIDGET(item->data))) {
      boxes.push_back(GTK_DIALOG(item->data));
    }
  }
  g_list_free(all);
  return boxes;
}

// Clicks OK on every message box on screen, as the user answers it.
inline void answer_visible_boxes() {
  for (GtkDialog* box : visible_boxes()) {
    if (GtkWidget* ok = gtk_dialog_get_widget_for_response(box, GTK_RESPONSE_OK)) {
      gtk_button_clicked(GTK_BUTTON(ok));
    }
  }
}

// Timed steps, counted from the moment `begins` first holds, run from a toolkit timer
// wherever events are being dispatched: in the box's own loop, inside a run's pumps or in
// the test's.
class Timeline {
 public:
  using Clock = std::chrono::steady_clock;

  void at(std::chrono::milliseconds when, std::function<void()> step) {
    steps_.push_back({when, std::move(step)});
  }
  void start(std::function<bool()> begins) {
    begins_ = std::move(begins);
    std::stable_sort(steps_.begin(), steps_.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    // Made here, not with the fixture: a timer needs the toolkit running.
    timer_ = std::make_unique<wxTimer>();
    timer_->Bind(wxEVT_TIMER, [this](wxTimerEvent&) { tick(); });
    timer_->Start(20);
  }
  bool done() const { return next_ == steps_.size(); }

 private:
  void tick() {
    if (begins_) {
      if (!begins_()) return;
      begins_ = nullptr;
      start_ = Clock::now();
    }
    while (next_ < steps_.size() && Clock::now() - start_ >= steps_[next_].first) {
      steps_[next_++].second();  // in order, each once, also when a step nests a loop
    }
    if (done()) timer_->Stop();
  }

  std::vector<std::pair<std::chrono::milliseconds, std::function<void()>>> steps_;
  size_t next_ = 0;
  std::function<bool()> begins_;
  Clock::time_point start_;
  std::unique_ptr<wxTimer> timer_;
};

}  // namespace brimlow::testing
