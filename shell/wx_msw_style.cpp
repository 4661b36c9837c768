// The main window's look on Windows: the native controls already keep to the layout's 20-
// and 23-pixel rows, so no style sheet is needed. The fonts are the system's dialog font
// (on a Chinese Windows one with the Chinese captions' glyphs) at the sizes used elsewhere.
#include <wx/font.h>
#include <wx/settings.h>
#include <wx/toplevel.h>

#include "shell/wx_style.h"

namespace brimlow {

namespace {

wxFont dialog_font(int points) {
  wxFont font = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
  font.SetPointSize(points);
  return font;
}

}  // namespace

void apply_compact_style(wxTopLevelWindow&) {}

wxFont compact_font() { return dialog_font(9); }

wxFont status_font() { return dialog_font(8); }

}  // namespace brimlow
