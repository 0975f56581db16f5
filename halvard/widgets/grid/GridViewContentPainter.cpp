// The repaint rules shared by both painters, and the built-in look.
#include "widgets/grid/GridRepaint.h"
#include "widgets/grid/GridViewContent.h"

#include <QPainter>

namespace GridRepaint {

void whole(GridViewContent& content)
{
    content.update();
}

// Each axis that changed repaints two strips, the one the crosshair leaves and the one it enters.
// A move from row 2, column 3 to row 2, column 5 repaints columns 3 and 5 and leaves the row
// alone, since it stays on the crosshair.
void currentMoved(GridViewContent& content, const Utility::MatrixPos& oldPos, const Utility::MatrixPos& newPos)
{
    // The crosshair runs along a whole row and a whole column.
    if (oldPos.row != newPos.row) {
        content.update(0, content.rowPos(oldPos.row), content.width(), content.rowHeight(oldPos.row));
        content.update(0, content.rowPos(newPos.row), content.width(), content.rowHeight(newPos.row));
    }
    if (oldPos.col != newPos.col) {
        content.update(content.colPos(oldPos.col), 0, content.colWidth(oldPos.col), content.height());
        content.update(content.colPos(newPos.col), 0, content.colWidth(newPos.col), content.height());
    }
}

// first stands for the start of an array of count pairs, so that many must lie behind the
// reference. The bool in a pair is not read: the colour comes from isOn when the cell is painted.
void cells(GridViewContent& content, const std::pair<Utility::MatrixPos, bool>& first, int count)
{
    const std::pair<Utility::MatrixPos, bool>* run = &first;
    for (int i = 0; i < count; ++i)
        content.update(content.cellRect(run[i].first));
}

bool onCrosshair(const GridViewContent& content, const Utility::MatrixPos& pos)
{
    // Stays at its default when there is no current cell; the && then stops before the comparison,
    // so row 0 and column 0 are not taken for a crosshair.
    Utility::MatrixPos current;
    return content.currentMatrixPos(current) && (current.row == pos.row || current.col == pos.col);
}

} // namespace GridRepaint

void GridViewContent::Painter::cursorEntered(GridViewContent& content)
{
    GridRepaint::whole(content);
}

void GridViewContent::Painter::cursorLeft(GridViewContent& content)
{
    GridRepaint::whole(content);
}

void GridViewContent::Painter::currentMatrixPosChanged(GridViewContent& content, const Utility::MatrixPos& oldPos,
                                                       const Utility::MatrixPos& newPos)
{
    GridRepaint::currentMoved(content, oldPos, newPos);
}

void GridViewContent::Painter::valueChanged(GridViewContent& content, const std::pair<Utility::MatrixPos, bool>& first,
                                            int count)
{
    GridRepaint::cells(content, first, count);
}

void GridViewContent::Painter::paintBackground(const GridViewContent& content, QPainter& painter)
{
    painter.fillRect(content.rect(), QColor(0, 0, 255));
}

void GridViewContent::Painter::paintCell(const GridViewContent& content, QPainter& painter,
                                         const Utility::MatrixPos& pos, const QRect& rect)
{
    // The first match wins: a disabled cell that is on is red, and a disabled cell on the
    // crosshair is green, not grey.
    QColor colour = Qt::white;
    if (content.isOn(pos))
        colour = Qt::red;
    else if (GridRepaint::onCrosshair(content, pos))
        colour = Qt::green;
    else if (!content.isEnabledCell(pos))
        colour = Qt::gray;
    painter.fillRect(rect, colour);
}
