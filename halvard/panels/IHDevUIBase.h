#pragma once
// The per-rack companion of a panel: whether the model has an edit window, making it, and finding
// the IHDevUI of a panel widget.
#include "widgets/WidgetKit.h"

#include <QVariant>
#include <Qt>

class IHDev;
class IHDevUI;
class QWidget;

class IHDevUIBase {
public:
    virtual ~IHDevUIBase() {}
    [[nodiscard]] virtual kerr_t init(unsigned int slot, IHDev* device) = 0;
    virtual bool hasEditWnd() = 0;
    // index 0 is the channel edit window, the only one any panel asks for.
    virtual QWidget* createEditUI(int index, QVariant& subData, QWidget* parent, Qt::WindowFlags flags) = 0;
    // Null when the widget is no panel.
    virtual IHDevUI* getInterface(QWidget* widget) = 0;
};
