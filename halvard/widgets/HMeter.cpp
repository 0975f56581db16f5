/*
 * Holds a level and a peak-hold mark as pixel lengths and paints both as pieces cut from one meter
 * picture. The setters keep these lengths from going below 0 but set no upper limit, since the
 * picture's size matters only when painting. There barRect() and peakRect() turn the stored
 * numbers into rectangles, and drawInPlace() clips each to the picture and uses it as both source
 * and target.
 */
#include "widgets/HMeter.h"

#include <QPainter>

HMeter::HMeter(QWidget* parent) : QWidget(parent) {}

kerr_t HMeter::setMeterOrientation(eMeterOrientation orientation)
{
    m_orientation = orientation;
    return 0;
}

kerr_t HMeter::setValue(int val)
{
    // Clamping comes before the comparison, so -5 against a stored 0 counts as no change and
    // causes no repaint.
    val = std::max(val, 0);
    if (val != m_value) {
        m_value = val;
        update();
    }
    return 0;
}

kerr_t HMeter::setPeakHoldValue(int val)
{
    val = std::max(val, 0);
    if (val != m_peakHoldValue) {
        m_peakHoldValue = val;
        update();
    }
    return 0;
}

kerr_t HMeter::setPeakHoldSize(int size)
{
    if (size != m_peakHoldSize) {
        m_peakHoldSize = size;
        update();
    }
    return 0;
}

kerr_t HMeter::setPeakHoldData(int value, int size)
{
    value = std::max(value, 0);
    if (value != m_peakHoldValue || size != m_peakHoldSize) {
        m_peakHoldValue = value;
        m_peakHoldSize = size;
        update();
    }
    return 0;
}

kerr_t HMeter::setPeakHoldEnabled(bool enable)
{
    m_peakHoldEnabled = enable;
    if (!enable) {
        m_peakHoldValue = 0;
        m_peakHoldSize = 1;
    }
    update();
    return 0;
}

kerr_t HMeter::setInverted(bool invert)
{
    m_inverted = invert;
    return 0;
}

kerr_t HMeter::setMeterImage(QPixmap image)
{
    m_meterImage = image;
    if (!image.isNull())
        setFixedSize(image.size());
    return 0;
}

kerr_t HMeter::setMeterBgndImage(QPixmap image)
{
    m_meterBgndImage = image;
    return 0;
}

QRect HMeter::barRect() const
{
    // With a 41-pixel-high picture and a value of 10, the upward bar is rows 31 to 40; inverted,
    // it drops the top 10 rows and keeps 10 to 40.
    const int v = m_value;
    const int w = m_meterImage.width();
    const int h = m_meterImage.height();
    switch (m_orientation) {
    case mtrOrient_Up:
        return m_inverted ? QRect(0, v, w, h - v) : QRect(0, h - v, w, v);
    case mtrOrient_Down:
        return m_inverted ? QRect(0, 0, w, h - v) : QRect(0, 0, w, v);
    case mtrOrient_Right:
        return m_inverted ? QRect(0, 0, w - v, h) : QRect(0, 0, v, h);
    }
    return QRect();
}

QRect HMeter::peakRect() const
{
    if (!m_peakHoldEnabled || m_inverted)
        return QRect();
    const int p = m_peakHoldValue;
    // A peak of 0 gets size 0, which leaves an empty rectangle and so no mark.
    const int s = p > 0 ? m_peakHoldSize : 0;
    const int w = m_meterImage.width();
    const int h = m_meterImage.height();
    switch (m_orientation) {
    case mtrOrient_Up:
        // The mark lies at the inner side of the peak's end: for height 41, peak 10 and size 2 it
        // covers rows 31 and 32, level with the top of a bar of 10.
        return QRect(0, h - p, w, s);
    case mtrOrient_Down:
        return QRect(0, p - s, w, s);
    case mtrOrient_Right:
        return QRect(p - s, 0, s, h);
    }
    return QRect();
}

namespace {

// Shows the part of the image in place. A length beyond the image, or an inverted bar longer
// than it, leaves only what lies inside the image (QRect would turn a negative size around).
void drawInPlace(QPainter& painter, const QPixmap& image, const QRect& part)
{
    // An inverted bar of value 50 on a 41-pixel picture has length -9 and must be dropped before
    // the intersection.
    if (part.width() <= 0 || part.height() <= 0)
        return;
    const QRect inside = part & image.rect();
    if (!inside.isEmpty())
        painter.drawPixmap(inside, image, inside);
}

} // namespace

void HMeter::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    if (!m_meterBgndImage.isNull())
        painter.drawPixmap(0, 0, m_meterBgndImage);
    // A disabled meter shows its background alone.
    if (!isEnabled() || m_meterImage.isNull())
        return;
    drawInPlace(painter, m_meterImage, barRect());
    drawInPlace(painter, m_meterImage, peakRect());
}
