#include "widgets/WidgetKit.h"

#include <QtGlobal>

// Q_INIT_RESOURCE declares the resource's registration function where it is used, so it must be
// used outside any namespace.
static void registerPanelArtwork()
{
    Q_INIT_RESOURCE(panel_artwork);
}

namespace HlvdWidgets {

void initWidgetKit()
{
    static bool registered = false;
    if (registered)
        return;
    registerPanelArtwork();
    registered = true;
}

} // namespace HlvdWidgets
