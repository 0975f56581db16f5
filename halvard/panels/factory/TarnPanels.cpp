/*
 * Makes the Tarn main and edit windows or, without HALVARD_TARN_PANELS, supplies functions of the
 * same signatures that return null, so callers link in both builds.
 */
#include "panels/factory/TarnPanels.h"

#include <QWidget>
#include <new>

#if defined(HALVARD_TARN_PANELS)
#include "panels/tarn/TarnUIEdit.h"
#include "panels/tarn/TarnUIMain.h"
#endif

namespace TarnPanels {

// SEAM (see TarnPanels.h).
#if defined(HALVARD_TARN_PANELS)

QWidget* createMain(unsigned int type, QWidget* parent, Qt::WindowFlags flags)
{
    // Null when memory runs out, so callers need their null check in this build too.
    return new (std::nothrow) Tarn::UIMain(static_cast<int>(type), parent, flags);
}

QWidget* createEdit(unsigned int type, QWidget* parent, Qt::WindowFlags flags)
{
    return new (std::nothrow) Tarn::UIEdit(static_cast<int>(type), parent, flags);
}

#else

QWidget* createMain(unsigned int, QWidget*, Qt::WindowFlags)
{
    return nullptr;
}

QWidget* createEdit(unsigned int, QWidget*, Qt::WindowFlags)
{
    return nullptr;
}

#endif

} // namespace TarnPanels
