#pragma once
// Where a shown top-level window's frame (the window manager's border and title bar included)
// is on the screen, as the display has it. The toolkit's own GetPosition() follows the window
// manager's notices of a move, and after the user dragged or resized a window, or a box came
// over it, those name the corner of the window's inside under openbox (1 px right and 20 px
// lower than the frame's), so a page placed there came up lower each time. The inside's corner
// is asked of the display; the frame's extents are those the window manager gave the toolkit.
// A hidden window is where it was last asked to be.
#include <wx/gdicmn.h>

class wxTopLevelWindow;

wxPoint shownFramePlace(const wxTopLevelWindow& window);
