/*
 * Paints a grid's background, cells and marks from stored colours and images, and turns grid
 * events into repaint requests. The event methods hand their arguments to GridRepaint; the drawing
 * follows in the content's paint event, which calls paintBackground and then paintCell for the
 * cells to redraw. The painter holds only the look and reads each cell's state from the content
 * passed in.
 */
#include "widgets/grid/GridPainter.h"

#include "widgets/grid/GridRepaint.h"
#include "widgets/grid/GridViewContent.h"

#include <QBitmap>
#include <QPainter>

namespace {

// The mark's background colour, read from a corner, becomes transparent.
QPixmap withoutBackground(const QPixmap& image)
{
    // Masking a copy leaves the caller's pixmap as it was. A null image is returned unmasked.
    QPixmap masked = image;
    if (!masked.isNull())
        masked.setMask(masked.createHeuristicMask(true));
    return masked;
}

} // namespace

void GridPainter::cursorEntered(GridViewContent& content)
{
    GridRepaint::whole(content);
}

void GridPainter::cursorLeft(GridViewContent& content)
{
    GridRepaint::whole(content);
}

void GridPainter::currentMatrixPosChanged(GridViewContent& content, const Utility::MatrixPos& oldPos,
                                          const Utility::MatrixPos& newPos)
{
    // The old position is needed as well, since its row and column have to lose the crosshair
    // colour.
    GridRepaint::currentMoved(content, oldPos, newPos);
}

void GridPainter::valueChanged(GridViewContent& content, const std::pair<Utility::MatrixPos, bool>& first, int count)
{
    GridRepaint::cells(content, first, count);
}

void GridPainter::paintBackground(const GridViewContent& content, QPainter& painter)
{
    painter.fillRect(content.rect(), m_spacingColor);
}

void GridPainter::paintCell(const GridViewContent& content, QPainter& painter, const Utility::MatrixPos& pos,
                            const QRect& rect)
{
    const bool disabled = !content.isEnabledCell(pos);
    QColor colour = m_cellColor;
    // The order decides which colour wins: a disabled cell in the current row gets the crosshair
    // colour, and a cell in both a disabled and a none area looks disabled.
    if (GridRepaint::onCrosshair(content, pos))
        colour = m_crosshairColor;
    else if (disabled)
        colour = m_disabledCellColor;
    else if (content.isNoneCell(pos))
        colour = m_noneCellColor;
    painter.fillRect(rect, colour);
    if (!content.isOn(pos))
        return;
    const int dx = (rect.width() - m_onMarkImage.width()) / 2;
    const int dy = (rect.height() - m_onMarkImage.height()) / 2;
    painter.drawPixmap(rect.x() + dx, rect.y() + dy, disabled ? m_onDisableMarkImage : m_onMarkImage);
}

void GridPainter::setCellColor(const QColor& colour)
{
    // Like the other setters, this only stores the value, which shows from the next paint on.
    m_cellColor = colour;
}

void GridPainter::setDisabledCellColor(const QColor& colour)
{
    m_disabledCellColor = colour;
}

void GridPainter::setNoneCellColor(const QColor& colour)
{
    m_noneCellColor = colour;
}

void GridPainter::setSpacingColor(const QColor& colour)
{
    m_spacingColor = colour;
}

void GridPainter::setCrosshairColor(const QColor& colour)
{
    m_crosshairColor = colour;
}

void GridPainter::setOnMarkImage(const QPixmap& image)
{
    m_onMarkImage = withoutBackground(image);
}

void GridPainter::setOnDisableMarkImage(const QPixmap& image)
{
    m_onDisableMarkImage = withoutBackground(image);
}
