#pragma once
// What a panel may ask of the main window.
#include "widgets/WidgetKit.h"

#include <QVariant>

class IHMainUICallback {
public:
    virtual ~IHMainUICallback() {}
    // index 0: the channel edit window; subData: what it shows first.
    [[nodiscard]] virtual kerr_t onRequestEditOpen(unsigned int slot, unsigned int index, QVariant subData) = 0;
    [[nodiscard]] virtual kerr_t onRequestProperty(unsigned int slot) = 0;
};
