#pragma once
// HSelectionDisplay: a base picture with one highlighted region chosen by an index; each index
// names a target rectangle in the widget and a source rectangle in the selection picture (the
// first rectangles set for an index stay). Index -1, the start, shows the base alone.
#include "widgets/WidgetKit.h"

#include <QPixmap>
#include <QRect>
#include <QWidget>
#include <map>
#include <utility>

class HSelectionDisplay : public QWidget {
public:
    explicit HSelectionDisplay(QWidget* parent = nullptr);

    // Each returns 0.
    kerr_t setImage(const QPixmap& base, const QPixmap& selection);
    kerr_t setIndex(int index); // repaints only on a change
    kerr_t setRect(int index, const QRect& rect);
    kerr_t setRect(int index, const QRect& target, const QRect& source);

    int index() const { return m_index; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap m_baseImage;
    QPixmap m_selectionImage;
    int m_index = -1;
    std::map<int, std::pair<QRect, QRect>> m_regions; // index -> (target, source)
};
