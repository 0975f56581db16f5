#pragma once
// Set-up of the widget kit: call initWidgetKit() once, after the QApplication is made and before
// any panel image is loaded (main and the widget tests do). It brings the panel artwork into Qt's
// resources: ":tarn/images/...", ":strom/images/..." and ":kovar/images/...".
#include "KLIB/klib_status.h" // kerr_t, the results of the widgets' operations and slots

namespace HlvdWidgets {

// Registers the panel artwork once per process; later calls do nothing.
void initWidgetKit();

} // namespace HlvdWidgets
