/*
 * Picks the panel class for a model type and makes the companion object, which keeps the type and
 * decides about the edit window itself. Both functions refuse the same range of types before they
 * allocate.
 */
#include "panels/factory/UIFactory.h"

#include "panels/factory/HlvdUIBase.h"
#include "panels/kovar/KovarUIMain.h"
#include "panels/strom/StromUIMain.h"
#include "panels/tarn/TarnUIMain.h"

#include <new>

namespace {

constexpr unsigned int kStromModel = 5;
constexpr unsigned int kKovarModel = 6;
constexpr unsigned int kLastModel = 9;

} // namespace

QWidget* UIFactory::createUIMain(unsigned int type, QWidget* parent, Qt::WindowFlags flags)
{
    if (type == 0 || type > kLastModel)
        return nullptr;
    if (type == kStromModel)
        return new (std::nothrow) Strom::UIMain(parent, flags);
    if (type == kKovarModel)
        return new (std::nothrow) Kovar::UIMain(parent, flags);
    // Types 1 to 4 and 7 to 9 remain here; one class serves them all, so it is told the type.
    return new (std::nothrow) Tarn::UIMain(static_cast<int>(type), parent, flags);
}

IHDevUIBase* UIFactory::createDevUIBase(unsigned int type, QObject* parent)
{
    if (type == 0 || type > kLastModel)
        return nullptr;
    return new (std::nothrow) Hlvd::UIBase(static_cast<int>(type), parent);
}
