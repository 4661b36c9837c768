#pragma once
// The timer's periodic event on its way from the elapsed period to the handler. At most one
// event waits. It is delivered through the thread's event queue, so it also runs nested
// inside pump_pending_events; but never inside the event loop of a modal box or the file
// dialog: there it keeps waiting, and it is queued again once the box has closed, to run
// after the code that opened the box has gone on. No toolkit here.

#include <functional>

namespace brimlow {

class PeriodicEventGate {
 public:
  // `post` queues one call of deliver() behind the events already queued; `fire` runs the
  // periodic event's handler.
  PeriodicEventGate(std::function<void()> post, std::function<void()> fire);

  // A period has elapsed: one event waits (a second one while it waits is dropped).
  void period_elapsed();
  // The queued call: runs the handler for the waiting event, unless a box is open.
  void deliver();
  // The period changed or the timer stopped: the waiting event is gone.
  void drop();

  // A modal box or the file dialog opens or closes its own event loop (they can nest).
  void box_opened();
  void box_closed();

  bool event_waiting() const { return waiting_; }
  bool box_open() const { return open_boxes_ > 0; }

 private:
  std::function<void()> post_;
  std::function<void()> fire_;
  bool waiting_ = false;
  int open_boxes_ = 0;
};

// Marks a modal box as open for its lifetime.
class OpenBox {
 public:
  explicit OpenBox(PeriodicEventGate& gate) : gate_(gate) { gate_.box_opened(); }
  ~OpenBox() { gate_.box_closed(); }
  OpenBox(const OpenBox&) = delete;
  OpenBox& operator=(const OpenBox&) = delete;

 private:
  PeriodicEventGate& gate_;
};

}  // namespace brimlow
