/*
 * Paints a base picture, then looks the current index up in a map of rectangles and, if it is
 * found, lays that piece of the selection picture on top.
 */
#include "widgets/HSelectionDisplay.h"

#include <QPainter>

HSelectionDisplay::HSelectionDisplay(QWidget* parent) : QWidget(parent) {}

kerr_t HSelectionDisplay::setImage(const QPixmap& base, const QPixmap& selection)
{
    m_baseImage = base;
    m_selectionImage = selection;
    update();
    return 0;
}

kerr_t HSelectionDisplay::setIndex(int index)
{
    if (index != m_index) {
        m_index = index;
        update();
    }
    return 0;
}

kerr_t HSelectionDisplay::setRect(int index, const QRect& rect)
{
    return setRect(index, rect, rect);
}

kerr_t HSelectionDisplay::setRect(int index, const QRect& target, const QRect& source)
{
    // emplace leaves an existing entry untouched. No repaint is requested, so a region added for
    // the current index appears with the next one.
    m_regions.emplace(index, std::make_pair(target, source));
    return 0;
}

void HSelectionDisplay::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    painter.drawPixmap(0, 0, m_baseImage);
    const auto region = m_regions.find(m_index);
    // The piece is scaled when its source and target sizes differ.
    if (region != m_regions.end())
        painter.drawPixmap(region->second.first, m_selectionImage, region->second.second);
}
