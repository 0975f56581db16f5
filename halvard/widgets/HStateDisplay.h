#pragma once
// HStateDisplay: one frame of an image strip (a lamp, a mode indicator), chosen by index.
#include "widgets/WidgetKit.h"

#include <QPixmap>
#include <QWidget>

class HStateDisplay : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QPixmap combinedImage READ combinedImage WRITE setCombinedImage)
    Q_PROPERTY(int nSubImages READ nSubImages WRITE setnSubImages)
    Q_PROPERTY(int currentImageIndex READ currentImageIndex WRITE setCurrentImageIndex)
public:
    explicit HStateDisplay(QWidget* parent = nullptr);

    const QPixmap& combinedImage() const { return m_combinedImage; }
    int nSubImages() const { return m_nSubImages; }
    int currentImageIndex() const { return m_currentImageIndex; }

public slots:
    // Each returns 0.
    kerr_t setCombinedImage(QPixmap image);
    // Stores the count; an index beyond it moves to the last frame, without a repaint.
    kerr_t setnSubImages(int value);
    // Kept within 0 to n - 1.
    kerr_t setCurrentImageIndex(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    // Draws frame index unless the widget is disabled; false when nothing was drawn.
    bool paintFrame(int index);

private:
    QPixmap m_combinedImage;
    int m_nSubImages = 1;
    int m_currentImageIndex = 0;
};
