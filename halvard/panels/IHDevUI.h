#pragma once
// What every rack panel and edit window offers the main window. Implementations are QWidgets
// that also derive from this interface.
#include "widgets/WidgetKit.h"

#include <QString>
#include <QVariant>

class IHDev;
class IHMainUICallback;

class IHDevUI {
public:
    virtual ~IHDevUI() {}
    // slot: the rack slot 0..23, handed back in the panel's requests.
    [[nodiscard]] virtual kerr_t init(unsigned int slot, IHDev* device, IHMainUICallback* callback) = 0;
    // What an edit window shows first (for the Tarn family the page number).
    [[nodiscard]] virtual kerr_t setSubData(const QVariant& subData) = 0;
    [[nodiscard]] virtual kerr_t setDevName(const QString& name) = 0;
};
