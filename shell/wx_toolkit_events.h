#pragma once
// The toolkit's own event queue under wx (GTK's main context, the Windows message queue):
// one file per toolkit, wx_gtk_events.cpp and wx_msw_events.cpp.

namespace brimlow {

// Dispatches what the toolkit has queued (input, redraws, timer ticks), at most `budget`
// events; returns how many it dispatched.
int dispatch_toolkit_events(int budget);

}  // namespace brimlow
