#pragma once
// Makes the main panel of a model type and the per-rack companion object that knows the model's
// edit window. The caller owns what it gets; null for a model type outside 1 to 9 or when memory
// runs out.
#include <Qt>

class QObject;
class QWidget;
class IHDevUIBase;

class UIFactory {
public:
    virtual ~UIFactory() = default;

    // 1 to 4 and 7 to 9: the Tarn panel (Ilmar-A included); 5: Strom; 6: Kovar.
    static QWidget* createUIMain(unsigned int type, QWidget* parent, Qt::WindowFlags flags);
    static IHDevUIBase* createDevUIBase(unsigned int type, QObject* parent);
};
