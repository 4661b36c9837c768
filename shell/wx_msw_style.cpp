// The main window's look on Windows: the native controls already keep to the layout's 20-
// and 23-pixel rows, so no style sheet is needed; the fonts are the same as elsewhere.
#include <wx/font.h>
#include <wx/toplevel.h>

#include "shell/wx_style.h"

namespace brimlow {

void apply_compact_style(wxTopLevelWindow&) {}

wxFont compact_font() { return wxFont(wxFontInfo(9).Family(wxFONTFAMILY_SWISS)); }

wxFont status_font() { return wxFont(wxFontInfo(8).Family(wxFONTFAMILY_SWISS)); }

}  // namespace brimlow
