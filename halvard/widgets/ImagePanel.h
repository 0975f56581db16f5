#pragma once
// ImagePanel: a background picture scaled to the widget (or, without one, a colour) with an
// optional text over it, top-left aligned and word-wrapped.
#include "widgets/WidgetKit.h"

#include <QColor>
#include <QPixmap>
#include <QString>
#include <QWidget>

class ImagePanel : public QWidget {
    Q_OBJECT
public:
    explicit ImagePanel(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

    // Each stores, repaints and returns 0.
    kerr_t setText(const QString& text);
    kerr_t setBackgroud(const QColor& colour);
    kerr_t setBackgroud(const QPixmap& image);

    const QString& text() const { return m_text; }
    const QColor& backgroundColor() const { return m_backgroundColor; }
    const QPixmap& backgroundImage() const { return m_backgroundImage; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_backgroundColor;
    QPixmap m_backgroundImage;
    QString m_text;
};
