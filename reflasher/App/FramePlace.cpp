#include "App/FramePlace.h"

#include <wx/toplevel.h>

#ifdef __WXGTK__
namespace {

// The extents of the window manager's frame (_NET_FRAME_EXTENTS) that the GTK port keeps for
// each top-level window, in a member it leaves to derived classes.
class FrameExtents : public wxTopLevelWindow {
public:
    static wxPoint topLeft(const wxTopLevelWindow& window)
    {
        const auto& extents = window.*(&FrameExtents::m_decorSize);
        return wxPoint(extents.left, extents.top);
    }
};

} // namespace
#endif

wxPoint shownFramePlace(const wxTopLevelWindow& window)
{
#ifdef __WXGTK__
    // The pages have no menu or tool bar: their inside starts at the corner of the window
    // within the frame.
    if (window.IsShown())
        return window.ClientToScreen(wxPoint(0, 0)) - FrameExtents::topLeft(window);
#endif
    return window.GetPosition();
}
