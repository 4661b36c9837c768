#pragma once
// The program's icon, drawn at run time so no image file has to ship with the program.
// The installed menu icons are rendered from the same drawing at build time.

#include <wx/icon.h>
#include <wx/image.h>

namespace brimlow {

// The drawing at `size` x `size` pixels (the design is 128 x 128, scaled to the size),
// transparent around the tile. Needs no display.
wxImage program_icon_image(int size);

// The 128 x 128 icon of the title bar and the task bar.
wxIcon program_icon();

}  // namespace brimlow
