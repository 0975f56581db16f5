#pragma once
// A title band of the Tarn family (604 x 56): "#n" and the rack name in white bold "Arial" over
// the band's image, or over a colour when the image is taken away. GUI thread only.
#include "widgets/WidgetKit.h"

#include <QColor>
#include <QPixmap>
#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>

namespace Tarn {

const QSize kNameFrameSize(604, 56);
const QRect kIdLabelRect(26, 11, 50, 31);
const QRect kNameLabelRect(104, 11, 400, 31);

class NameFrame : public QWidget {
    Q_OBJECT
public:
    explicit NameFrame(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

    // Each returns 0; setDevName repaints only when the slot or the name changed.
    kerr_t setDevName(unsigned int slot, const QString& name);
    kerr_t setBackgroud(const QColor& colour);
    kerr_t setBackgroud(const QPixmap& image);

    unsigned int slot() const { return m_slot; }
    const QString& devName() const { return m_name; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    unsigned int m_slot = 0;
    QString m_name;
    QColor m_textColor;
    QPixmap m_background;
    QColor m_backgroundColor;
};

} // namespace Tarn
