#include "shell/periodic_event_gate.h"

#include <utility>

namespace brimlow {

PeriodicEventGate::PeriodicEventGate(std::function<void()> post, std::function<void()> fire)
    : post_(std::move(post)), fire_(std::move(fire)) {}

void PeriodicEventGate::period_elapsed() {
  if (waiting_) return;
  waiting_ = true;
  // While a box is open the event only waits; closing the box queues it.
  if (!box_open()) post_();
}

void PeriodicEventGate::deliver() {
  // A run started here would sit inside the box's own loop: the box could not close until
  // the run ends, and with it the window's input. Keep the event for after the box.
  if (!waiting_ || box_open()) return;
  waiting_ = false;
  fire_();
}

void PeriodicEventGate::drop() { waiting_ = false; }

void PeriodicEventGate::box_opened() { ++open_boxes_; }

void PeriodicEventGate::box_closed() {
  if (open_boxes_ > 0) --open_boxes_;
  // Queued, not run: the code that opened the box goes on first.
  if (!box_open() && waiting_) post_();
}

}  // namespace brimlow
