#pragma once
// The companion object of a rack's panel: whether the model has an edit window (the Tarn models
// but Tarn-E) and making it, and finding the IHDevUI of a panel widget.
#include "panels/IHDevUIBase.h"

#include <QObject>

namespace Hlvd {

class UIBase : public QObject, public IHDevUIBase {
    Q_OBJECT
public:
    UIBase(int type, QObject* parent);

    // KLIB_E_FAIL for a null device.
    [[nodiscard]] kerr_t init(unsigned int slot, IHDev* device) override;
    bool hasEditWnd() override;
    // The index and the sub-data are the caller's business; the window is made for the model.
    QWidget* createEditUI(int index, QVariant& subData, QWidget* parent, Qt::WindowFlags flags) override;
    IHDevUI* getInterface(QWidget* widget) override;

    int modelType() const { return m_type; }
    unsigned int slot() const { return m_slot; }
    IHDev* device() const { return m_device; }

private:
    const int m_type;
    unsigned int m_slot = 0;
    IHDev* m_device = nullptr; // not owned
};

} // namespace Hlvd
