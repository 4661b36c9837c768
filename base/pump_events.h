#pragma once
// The window's event pump as the HTTP client, the SMTP client and the socket waits see it:
// a plain callback, so those layers never need to know which toolkit (if any) is behind it.

#include <functional>

namespace brimlow {

// Dispatches every queued window event and returns; never waits. May be empty.
using PumpEvents = std::function<void()>;

// Runs the pump when there is one.
inline void pump_if_set(const PumpEvents& pump) {
  if (pump) pump();
}

}  // namespace brimlow
