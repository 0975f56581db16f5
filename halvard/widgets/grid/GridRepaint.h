#pragma once
// What each painter repaints when the grid changes, the same for every look.
#include "widgets/grid/MatrixTypes.h"

class GridViewContent;

namespace GridRepaint {

// The whole content (the pointer entered or left).
void whole(GridViewContent& content);
// The full-width strips of the old and new rows when the row changed, the full-height strips of
// the old and new columns when the column changed.
void currentMoved(GridViewContent& content, const Utility::MatrixPos& oldPos, const Utility::MatrixPos& newPos);
// Each cell of the run.
void cells(GridViewContent& content, const std::pair<Utility::MatrixPos, bool>& first, int count);
// Whether a current cell shares the cell's row or column.
bool onCrosshair(const GridViewContent& content, const Utility::MatrixPos& pos);

} // namespace GridRepaint
