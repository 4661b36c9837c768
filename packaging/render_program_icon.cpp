// Build-time tool: writes the program's icon drawing as PNG files for the desktop menu.
// Usage: render_program_icon <size> <output.png> [<size> <output.png> ...]
// Runs during the build, where there may be no display: it draws into images in memory
// only and never starts the window toolkit.

#include <cstdio>
#include <string>

#include <wx/image.h>
#include <wx/imagpng.h>

#include "shell/wx_program_icon.h"

namespace {

// A size from the command line: whole pixels between 16 and 1024, nothing else.
int parse_size(const std::string& text) {
  if (text.empty() || text.size() > 4) return 0;
  int size = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    size = size * 10 + (c - '0');
  }
  return size >= 16 && size <= 1024 ? size : 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc % 2 == 0) {
    std::fprintf(stderr, "usage: %s <size> <output.png> [<size> <output.png> ...]\n", argv[0]);
    return 2;
  }
  wxImage::AddHandler(new wxPNGHandler);
  for (int i = 1; i < argc; i += 2) {
    const int size = parse_size(argv[i]);
    if (size == 0) {
      std::fprintf(stderr, "%s: not a size between 16 and 1024: %s\n", argv[0], argv[i]);
      return 2;
    }
    wxImage image = brimlow::program_icon_image(size);
    if (!image.IsOk() || !image.SaveFile(wxString::FromUTF8(argv[i + 1]), wxBITMAP_TYPE_PNG)) {
      std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[i + 1]);
      return 1;
    }
  }
  return 0;
}
