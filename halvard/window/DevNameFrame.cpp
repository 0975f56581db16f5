/*
 * Paints two fixed-size strips, each a background with bold white text on it. The setters store a
 * value and ask for a repaint; the drawing happens later in paintEvent, which both classes build
 * from the same background and font helpers.
 */
#include "window/DevNameFrame.h"

#include <QPainter>

namespace {

// The text rectangles are in widget pixels and fit only the strip sizes set here: the name's ends
// at 104 + 400 = 504 of 752.
const QSize kDevNameFrameSize(752, 51);
const QRect kIdLabelRect(26, 11, 50, 31);
const QRect kNameLabelRect(104, 11, 400, 31);
const QSize kDevTypeFrameSize(114, 51);
const QRect kTypeLabelRect(16, 11, 90, 31);

QFont stripFont()
{
    QFont font(QStringLiteral("Arial"));
    font.setWeight(QFont::Bold);
    font.setPixelSize(18);
    return font;
}

void paintBackground(QPainter& painter, const QRect& area, const QPixmap& image, const QColor& colour)
{
    // An image takes precedence and is stretched to the area; the colour shows only while the
    // pixmap is null, which is also what a resource that fails to load gives.
    if (image.isNull())
        painter.fillRect(area, colour);
    else
        painter.drawPixmap(area, image);
}

constexpr int kTextAlignment = Qt::AlignLeft | Qt::AlignVCenter;

} // namespace

DevNameFrame::DevNameFrame(QWidget* parent, Qt::WindowFlags flags)
    : QWidget(parent, flags), m_textColor(Qt::white), m_background(QStringLiteral(":/images/bg_DispArea.png"))
{
    resize(kDevNameFrameSize);
}

kerr_t DevNameFrame::setDevName(unsigned index, const QString& name)
{
    if (index == m_index && name == m_name)
        return 0;
    m_index = index;
    m_name = name;
    update();
    return 0;
}

kerr_t DevNameFrame::setBackgroud(const QColor& colour)
{
    m_backgroundColor = colour;
    update();
    return 0;
}

kerr_t DevNameFrame::setBackgroud(const QPixmap& image)
{
    m_background = image;
    update();
    return 0;
}

void DevNameFrame::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintBackground(painter, rect(), m_background, m_backgroundColor);
    painter.setFont(stripFont());
    painter.setPen(m_textColor);
    // Slots count from 0 inside and from 1 on screen: index 0 is drawn as "#1".
    painter.drawText(kIdLabelRect, kTextAlignment, QString::asprintf("#%d", static_cast<int>(m_index + 1)));
    painter.drawText(kNameLabelRect, kTextAlignment, m_name);
}

DevTypeFrame::DevTypeFrame(QWidget* parent, Qt::WindowFlags flags)
    : QWidget(parent, flags), m_textColor(Qt::white), m_background(QStringLiteral(":/images/bg_SelDevAreaTopDisp.png"))
{
    resize(kDevTypeFrameSize);
}

kerr_t DevTypeFrame::setBackgroud(const QColor& colour)
{
    m_backgroundColor = colour;
    update();
    return 0;
}

kerr_t DevTypeFrame::setBackgroud(const QPixmap& image)
{
    m_background = image;
    update();
    return 0;
}

void DevTypeFrame::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintBackground(painter, rect(), m_background, m_backgroundColor);
    painter.setFont(stripFont());
    painter.setPen(m_textColor);
    painter.drawText(kTypeLabelRect, kTextAlignment, m_text);
}
