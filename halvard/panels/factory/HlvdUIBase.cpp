/*
 * Answers from the model type alone whether a rack has an edit window, and makes that window; init
 * only stores the slot and device for the accessors.
 */
#include "panels/factory/HlvdUIBase.h"

#include "panels/IHDevUI.h"
#include "panels/tarn/TarnUIEdit.h"

#include <QWidget>
#include <new>

namespace Hlvd {

UIBase::UIBase(int type, QObject* parent) : QObject(parent), m_type(type) {}

kerr_t UIBase::init(unsigned int slot, IHDev* device)
{
    if (!device)
        return KLIB_E_FAIL_S32;
    m_slot = slot;
    m_device = device;
    return 0;
}

bool UIBase::hasEditWnd()
{
    // Types 4, 5 and 6 take the default, as does a number outside the known models.
    switch (m_type) {
    case 1: // Tarn-A
    case 2: // Tarn-B
    case 3: // Tarn-C
    case 7: // Ilmar-A
    case 8: // Tarn-A2
    case 9: // Tarn-B2
        return true;
    default:
        return false;
    }
}

QWidget* UIBase::createEditUI(int, QVariant&, QWidget* parent, Qt::WindowFlags flags)
{
    if (!hasEditWnd())
        return nullptr;
    return new (std::nothrow) Tarn::UIEdit(m_type, parent, flags);
}

IHDevUI* UIBase::getInterface(QWidget* widget)
{
    // A cast across to another base of the panel object; a null widget gives null too.
    return dynamic_cast<IHDevUI*>(widget);
}

} // namespace Hlvd
