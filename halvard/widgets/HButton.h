#pragma once
// HButton: a push button drawn from an image strip, one frame per visual state, with optional
// text. A checkable button may toggle on mouse-down instead of mouse-up (its triggers), and one
// pressed, dragged off and back on toggles once, after a 100 ms pressed flash, when released.
// Not checkable, it behaves exactly like QPushButton. Qt's value, checked and signal semantics
// stay, so the button binds as a plain QPushButton.
//
// State codes (frames and text colour): plain button up 1, down 0; checkable checked up 0,
// checked down 2, unchecked up 1, unchecked down 3. Frames by the strip's frame count n:
//   n = 1: 0 0 0 0   n = 2: 1 0 1 0   n = 3: 2 0 1 1   n >= 4: 2 0 3 1   (states 0 1 2 3)
// so a four-frame strip holds off, off pressed, on, on pressed, and a plain button shows its on
// frame while held. A disabled button shows the frame of its state.
#include "widgets/WidgetKit.h"

#include <QColor>
#include <QPixmap>
#include <QPushButton>

class HButton : public QPushButton {
    Q_OBJECT
    Q_PROPERTY(OnOffTrigger onTrigger READ onTrigger WRITE setOnTrigger)
    Q_PROPERTY(OnOffTrigger offTrigger READ offTrigger WRITE setOffTrigger)
    Q_PROPERTY(QPixmap combinedImage READ combinedImage WRITE setCombinedImage)
    Q_PROPERTY(int nSubImages READ nSubImages WRITE setnSubImages)
    Q_PROPERTY(bool textEnable READ textEnable WRITE setTextEnable)
    Q_PROPERTY(Qt::Alignment textAlignment READ textAlignment WRITE setTextAlignment)
public:
    enum OnOffTrigger { buttonRelease = 0, buttonPush = 1 };
    Q_ENUM(OnOffTrigger)

    explicit HButton(QWidget* parent = nullptr);

    const QPixmap& combinedImage() const { return m_combinedImage; }
    int nSubImages() const { return m_nSubImages; }
    bool textEnable() const { return m_textEnable; }
    Qt::Alignment textAlignment() const { return m_textAlignment; }
    OnOffTrigger onTrigger() const { return m_onTrigger; }
    OnOffTrigger offTrigger() const { return m_offTrigger; }

    // The frame for a state code with n frames; -1 for a state outside 0 to 3.
    virtual int getCurrentImageIndex(int frames, int state) const;
    // The state code of the button as it is now.
    int stateCode() const;

public slots:
    // Each returns 0. The strip and the frame count fix the button's size to one frame.
    kerr_t setCombinedImage(QPixmap image);
    kerr_t setnSubImages(int value); // values below 1 count as 1
    kerr_t setTextEnable(bool enable);
    kerr_t setTextAlignment(Qt::Alignment alignment);
    kerr_t setOnTrigger(HButton::OnOffTrigger mode);
    kerr_t setOffTrigger(HButton::OnOffTrigger mode);
    kerr_t setPressedTextColor(QColor col);
    kerr_t setReleasedTextColor(QColor col);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    // Draws the frame of the state; false when nothing was drawn.
    virtual bool paintPixmap();

private:
    // Where a press on a checkable button stands.
    enum Tracking { Idle = 0, PressedOn = 1, DraggedOff = 2, DraggedBack = 3 };

    void fixSizeToFrame();

    OnOffTrigger m_onTrigger = buttonRelease;
    OnOffTrigger m_offTrigger = buttonRelease;
    QPixmap m_combinedImage;
    QColor m_pressedTextColor;
    QColor m_releasedTextColor;
    int m_nSubImages = 1;
    bool m_textEnable = false;
    Qt::Alignment m_textAlignment = Qt::AlignHCenter | Qt::AlignVCenter;
    int m_tracking = Idle;
};
