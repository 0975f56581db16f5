#pragma once
// Where the factory makes the Tarn family's windows (model types 1 to 4 and 7 to 9; the Tarn
// edit window serves the Ilmar strips too).
//
// SEAM: the Tarn main panel and edit window are built on their own branch. Until they join this
// one, kTarnPanelsBuilt is false and both functions make nothing; joining them means: the
// bodies in TarnPanels.cpp make Tarn::UIMain(type, parent, flags) and Tarn::UIEdit(type, parent,
// flags), panels_tarn joins this folder's library, and kTarnPanelsBuilt becomes true (the
// factory's tests then check the Tarn windows as well).
#include <Qt>

class QWidget;

namespace TarnPanels {

constexpr bool kTarnPanelsBuilt = false;

QWidget* createMain(unsigned int type, QWidget* parent, Qt::WindowFlags flags);
QWidget* createEdit(unsigned int type, QWidget* parent, Qt::WindowFlags flags);

} // namespace TarnPanels
