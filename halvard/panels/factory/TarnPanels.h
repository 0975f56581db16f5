#pragma once
// Where the factory makes the Tarn family's windows (model types 1 to 4 and 7 to 9; the Tarn
// edit window serves the Ilmar strips too): Tarn::UIMain(type, parent, flags) and
// Tarn::UIEdit(type, parent, flags) of panels/tarn.
//
// SEAM: the Tarn panels are built on a branch of their own. A build that has the folder
// panels/tarn (library panels_tarn) defines HALVARD_TARN_PANELS for the factory and its users;
// without it both functions make nothing and kTarnPanelsBuilt is false, so the factory's tests
// check the Tarn windows exactly when they exist. Once panels_tarn is in every build, the
// condition (here, in TarnPanels.cpp and in this folder's CMakeLists.txt) goes.
#include <Qt>

class QWidget;

namespace TarnPanels {

#if defined(HALVARD_TARN_PANELS)
constexpr bool kTarnPanelsBuilt = true;
#else
constexpr bool kTarnPanelsBuilt = false;
#endif

QWidget* createMain(unsigned int type, QWidget* parent, Qt::WindowFlags flags);
QWidget* createEdit(unsigned int type, QWidget* parent, Qt::WindowFlags flags);

} // namespace TarnPanels
