#include "panels/factory/TarnPanels.h"

#include <QWidget>

namespace TarnPanels {

// SEAM (see TarnPanels.h): the Tarn windows are not part of this build yet.
QWidget* createMain(unsigned int, QWidget*, Qt::WindowFlags)
{
    return nullptr;
}

QWidget* createEdit(unsigned int, QWidget*, Qt::WindowFlags)
{
    return nullptr;
}

} // namespace TarnPanels
