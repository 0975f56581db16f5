#pragma once
// What the Tarn panels take from the model type: channel count, rows of eight on the front panel,
// pages of eight in the edit window, the front image and which parts the front shows.
#include "widgets/WidgetKit.h"

namespace Tarn {

struct TarnModel {
    int type;
    int channels;
    int rows; // of eight channel units on the front panel; also the edit window's pages
    const char* background;
    bool hasInputs;     // peak hold and the +48 V master indicator
    bool hasEditWindow; // "Open Edit Window" on the front panel, and an edit window at all
    bool ilmarStrips;   // the edit window's strips lack gain compensation and identify
};

// The row of the type, or a row with no channels, no inputs and no background for a type the
// family does not show.
const TarnModel& tarnModel(int type);

} // namespace Tarn
