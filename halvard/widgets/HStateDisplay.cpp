/*
 * Keeps a strip picture, its frame count and a current index, and leaves the cutting out of the
 * frame to drawStripFrame().
 */
#include "widgets/HStateDisplay.h"

#include "widgets/StripFrame.h"

#include <QPainter>

HStateDisplay::HStateDisplay(QWidget* parent) : QWidget(parent) {}

kerr_t HStateDisplay::setCombinedImage(QPixmap image)
{
    m_combinedImage = image;
    update();
    return 0;
}

kerr_t HStateDisplay::setnSubImages(int value)
{
    m_nSubImages = value;
    // With 4 frames and index 3, a count of 2 moves the index to 1.
    if (m_currentImageIndex >= m_nSubImages)
        m_currentImageIndex = m_nSubImages - 1;
    return 0;
}

kerr_t HStateDisplay::setCurrentImageIndex(int index)
{
    // The limit is the count at the time of the call, so set the count first: while it is still 1,
    // index 3 is stored as 0.
    m_currentImageIndex = std::min(std::max(index, 0), m_nSubImages - 1);
    update();
    return 0;
}

void HStateDisplay::paintEvent(QPaintEvent* /*event*/)
{
    paintFrame(m_currentImageIndex);
}

bool HStateDisplay::paintFrame(int index)
{
    if (!isEnabled() || m_combinedImage.isNull())
        return false;
    QPainter painter(this);
    return HlvdWidgets::drawStripFrame(painter, m_combinedImage, m_nSubImages, index);
}
