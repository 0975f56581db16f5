#pragma once
// GridPainter: the configurable look of an HGridView. The background shows the spacing colour in
// the gaps; a cell is the crosshair colour on the current cell's row and column, else the disabled
// or none colour inside such an area, else the cell colour; an on cell carries its mark image
// (the disabled mark inside a disabled area) centred by the mark's own size. Mark images lose
// their background colour (taken from a corner) when set.
#include "widgets/grid/HGridView.h"

#include <QColor>
#include <QPixmap>

class GridPainter : public HGridView::IPainter {
public:
    void cursorEntered(GridViewContent& content) override;
    void cursorLeft(GridViewContent& content) override;
    void currentMatrixPosChanged(GridViewContent& content, const Utility::MatrixPos& oldPos,
                                 const Utility::MatrixPos& newPos) override;
    void valueChanged(GridViewContent& content, const std::pair<Utility::MatrixPos, bool>& first, int count) override;
    void paintBackground(const GridViewContent& content, QPainter& painter) override;
    void paintCell(const GridViewContent& content, QPainter& painter, const Utility::MatrixPos& pos,
                   const QRect& rect) override;

    virtual void setCellColor(const QColor& colour);
    virtual void setDisabledCellColor(const QColor& colour);
    virtual void setNoneCellColor(const QColor& colour);
    virtual void setSpacingColor(const QColor& colour);
    virtual void setCrosshairColor(const QColor& colour);
    virtual void setOnMarkImage(const QPixmap& image);
    virtual void setOnDisableMarkImage(const QPixmap& image);

    const QColor& cellColor() const { return m_cellColor; }
    const QColor& disabledCellColor() const { return m_disabledCellColor; }
    const QColor& noneCellColor() const { return m_noneCellColor; }
    const QColor& spacingColor() const { return m_spacingColor; }
    const QColor& crosshairColor() const { return m_crosshairColor; }
    const QPixmap& onMarkImage() const { return m_onMarkImage; }
    const QPixmap& onDisableMarkImage() const { return m_onDisableMarkImage; }

private:
    QColor m_cellColor = Qt::white;
    QColor m_disabledCellColor = Qt::lightGray;
    QColor m_noneCellColor = Qt::darkGray;
    QColor m_spacingColor;
    QColor m_crosshairColor = Qt::red;
    QPixmap m_onMarkImage;
    QPixmap m_onDisableMarkImage;
};
