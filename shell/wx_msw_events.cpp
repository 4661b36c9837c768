#include <wx/evtloop.h>
#include <wx/msw/wrapwin.h>

#include "shell/wx_toolkit_events.h"

namespace brimlow {

int dispatch_toolkit_events(int budget) {
  int dispatched = 0;
  // Through wx's own loop where one runs: it pre-processes keys (Esc, Tab between the
  // controls) before the window sees them, as its main loop does.
  if (wxEventLoopBase* loop = wxEventLoopBase::GetActive()) {
    while (dispatched < budget && loop->Pending()) {
      if (!loop->Dispatch()) break;
      ++dispatched;
    }
    return dispatched;
  }
  MSG message;
  while (dispatched < budget && ::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
    ++dispatched;
  }
  return dispatched;
}

}  // namespace brimlow
