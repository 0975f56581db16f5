/*
 * Stores a text, a colour and a picture and paints them background first. Setters only request a
 * repaint, so several calls in a row can be served by one paint event.
 */
#include "widgets/ImagePanel.h"

#include <QPainter>
#include <QTextOption>

ImagePanel::ImagePanel(QWidget* parent, Qt::WindowFlags flags) : QWidget(parent, flags) {}

kerr_t ImagePanel::setText(const QString& text)
{
    m_text = text;
    update();
    return 0;
}

kerr_t ImagePanel::setBackgroud(const QColor& colour)
{
    m_backgroundColor = colour;
    update();
    return 0;
}

kerr_t ImagePanel::setBackgroud(const QPixmap& image)
{
    m_backgroundImage = image;
    update();
    return 0;
}

void ImagePanel::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    // The picture wins over the colour, which stays stored and shows again once a null picture is
    // set.
    if (m_backgroundImage.isNull())
        painter.fillRect(rect(), m_backgroundColor);
    else
        painter.drawPixmap(rect(), m_backgroundImage);
    if (!m_text.isEmpty())
        painter.drawText(QRectF(rect()), m_text, QTextOption());
}
