#include "panels/tarn/TarnNameFrame.h"

#include <QFont>
#include <QPainter>

namespace Tarn {

namespace {

const QColor kDefTextColor(255, 255, 255);
constexpr int kTextPixels = 18;

} // namespace

NameFrame::NameFrame(QWidget* parent, Qt::WindowFlags flags)
    : QWidget(parent, flags), m_textColor(kDefTextColor),
      m_background(QStringLiteral(":tarn/images/bg_edit_device_top.png"))
{
    resize(kNameFrameSize);
    QFont bold(font());
    bold.setFamily(QStringLiteral("Arial"));
    bold.setPixelSize(kTextPixels);
    bold.setBold(true);
    setFont(bold);
}

kerr_t NameFrame::setDevName(unsigned int slot, const QString& name)
{
    if (slot == m_slot && name == m_name)
        return 0;
    m_slot = slot;
    m_name = name;
    update();
    return 0;
}

kerr_t NameFrame::setBackgroud(const QColor& colour)
{
    m_backgroundColor = colour;
    update();
    return 0;
}

kerr_t NameFrame::setBackgroud(const QPixmap& image)
{
    m_background = image;
    update();
    return 0;
}

void NameFrame::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    if (m_background.isNull())
        painter.fillRect(rect(), m_backgroundColor);
    else
        painter.drawPixmap(rect(), m_background);
    painter.setPen(m_textColor);
    const int flags = Qt::AlignLeft | Qt::AlignVCenter;
    painter.drawText(kIdLabelRect, flags, QStringLiteral("#%1").arg(m_slot + 1));
    painter.drawText(kNameLabelRect, flags, m_name);
}

} // namespace Tarn
