#pragma once
// The strips above the panel area: DevNameFrame shows the selected slot's number and device name;
// DevTypeFrame is a strip of the same kind with a fixed text. GUI thread only.
#include "app/HlvdStatus.h"

#include <QColor>
#include <QPixmap>
#include <QString>
#include <QWidget>

class DevNameFrame : public QWidget {
    Q_OBJECT
public:
    explicit DevNameFrame(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

    // Repaints only when the slot or the name changes; 0.
    kerr_t setDevName(unsigned index, const QString& name);
    // Both always 0.
    kerr_t setBackgroud(const QColor& colour);
    kerr_t setBackgroud(const QPixmap& image);

    unsigned index() const { return m_index; }
    const QString& devName() const { return m_name; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    unsigned m_index = 0;
    QString m_name;
    QColor m_textColor;
    QPixmap m_background;
    QColor m_backgroundColor;
};

class DevTypeFrame : public QWidget {
    Q_OBJECT
public:
    explicit DevTypeFrame(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

    // Both always 0.
    kerr_t setBackgroud(const QColor& colour);
    kerr_t setBackgroud(const QPixmap& image);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    QColor m_textColor;
    QPixmap m_background;
    QColor m_backgroundColor;
};
