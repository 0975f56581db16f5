#pragma once
// The captions in the strip bays of the Tarn edit window's background, each just above what it
// names: the HPF frequency dial and the HPF switch. The head-amp gain has none (its knob starts 5
// pixels under the +48 V key, and the readout under the knob names it), nor has the compensated
// gain: Tarn and Ilmar-A strips share the background, and an Ilmar-A strip has no compensation.
// Rectangles in window pixels for the first strip; strip i stands kTarnEditStripPitch * i pixels
// further right. The artwork generator draws them; tests check the window shows each clear of
// the controls.
#include <QRect>

namespace artwork {

struct EditCaption {
    const char* text;
    QRect rect;
};

inline constexpr int kTarnEditStripPitch = 72;
inline constexpr int kTarnEditCaptionPixels = 9;
inline constexpr EditCaption kTarnEditCaptions[] = {
    {"HPF FREQ", QRect(17, 264, 64, 12)},
    {"HPF", QRect(17, 342, 64, 12)},
};

} // namespace artwork
