/*
 * Picks a strip frame from the button's checked and down state, paints it with optional text, and
 * reworks the mouse handling of checkable buttons. Painting turns the state code into a frame
 * index. Press, move and release share m_tracking, which follows a held left press; plain buttons
 * leave all mouse work to QPushButton.
 */
#include "widgets/HButton.h"

#include "widgets/StripFrame.h"

#include <QMouseEvent>
#include <QPainter>

namespace {

// Flash of the pressed frame before the click of a press dragged off and back on.
constexpr int kFlashMs = 100;

} // namespace

HButton::HButton(QWidget* parent) : QPushButton(parent)
{
    setFlat(true);
    setFocusPolicy(Qt::NoFocus);
}

kerr_t HButton::setCombinedImage(QPixmap image)
{
    m_combinedImage = image;
    fixSizeToFrame();
    update();
    return 0;
}

kerr_t HButton::setnSubImages(int value)
{
    m_nSubImages = value <= 0 ? 1 : value;
    // Image and count may come in either order: until there is an image only the count is kept, as
    // a null pixmap would size the button 0 by 0.
    if (!m_combinedImage.isNull())
        fixSizeToFrame();
    update();
    return 0;
}

void HButton::fixSizeToFrame()
{
    // Integer division drops leftover rows: a 40 by 130 strip of 4 frames gives 40 by 32. The
    // count is at least 1, so the division holds.
    setFixedSize(m_combinedImage.width(), m_combinedImage.height() / m_nSubImages);
}

kerr_t HButton::setTextEnable(bool enable)
{
    m_textEnable = enable;
    update();
    return 0;
}

kerr_t HButton::setTextAlignment(Qt::Alignment alignment)
{
    m_textAlignment = alignment;
    update();
    return 0;
}

kerr_t HButton::setOnTrigger(HButton::OnOffTrigger mode)
{
    m_onTrigger = mode;
    return 0;
}

kerr_t HButton::setOffTrigger(HButton::OnOffTrigger mode)
{
    m_offTrigger = mode;
    return 0;
}

kerr_t HButton::setPressedTextColor(QColor col)
{
    m_pressedTextColor = col;
    return 0;
}

kerr_t HButton::setReleasedTextColor(QColor col)
{
    m_releasedTextColor = col;
    return 0;
}

int HButton::stateCode() const
{
    if (!isCheckable())
        return isDown() ? 0 : 1;
    if (isChecked())
        return isDown() ? 2 : 0;
    return isDown() ? 3 : 1;
}

int HButton::getCurrentImageIndex(int frames, int state) const
{
    static const int kFrames[4][4] = {{0, 0, 0, 0}, {1, 0, 1, 0}, {2, 0, 1, 1}, {2, 0, 3, 1}};
    if (state < 0 || state > 3)
        return -1;
    // The clamp picks the table row: 7 frames use the row for 4, 0 frames the row for 1. With 4
    // frames, state 0 gives frame 2.
    const int row = std::min(std::max(frames, 1), 4) - 1;
    return kFrames[row][state];
}

bool HButton::paintPixmap()
{
    if (m_combinedImage.isNull())
        return false;
    const int index = getCurrentImageIndex(m_nSubImages, stateCode());
    if (index < 0)
        return false;
    QPainter painter(this);
    return HlvdWidgets::drawStripFrame(painter, m_combinedImage, m_nSubImages, index);
}

void HButton::paintEvent(QPaintEvent* /*event*/)
{
    // paintPixmap's painter has ended before the next one opens on the same widget. The result is
    // ignored, so text shows without an image too.
    paintPixmap();
    if (!m_textEnable)
        return;
    QPainter painter(this);
    const int state = stateCode();
    // The released colour shows while the button reads "up": checked and up, or simply up.
    const bool released = isCheckable() ? state == 0 : state == 1;
    const QColor& colour = released ? m_releasedTextColor : m_pressedTextColor;
    if (colour.isValid())
        painter.setPen(colour);
    painter.drawText(rect(), static_cast<int>(m_textAlignment), text());
}

void HButton::mousePressEvent(QMouseEvent* event)
{
    if (!isCheckable()) {
        QPushButton::mousePressEvent(event);
        return;
    }
    if (event->button() != Qt::LeftButton) {
        // Another button, even during a left drag, lifts the button and ends the tracking, so
        // coming back no longer counts as DraggedBack.
        m_tracking = Idle;
        setDown(false);
        return;
    }
    // The state before the click picks the trigger: a checked button is about to go off, so
    // m_offTrigger decides.
    const bool clickOnPush = isChecked() ? m_offTrigger == buttonPush : m_onTrigger == buttonPush;
    if (clickOnPush) {
        // The click happens on mouse-down; the real release later finds the button up.
        QPushButton::mousePressEvent(event);
        QPushButton::mouseReleaseEvent(event);
        return;
    }
    QPushButton::mousePressEvent(event);
    m_tracking = PressedOn;
}

void HButton::mouseMoveEvent(QMouseEvent* event)
{
    if (!isCheckable() || m_tracking == Idle) {
        QPushButton::mouseMoveEvent(event);
        return;
    }
    if (hitButton(event->pos())) {
        if (m_tracking == DraggedOff || m_tracking == DraggedBack) {
            // Back on the button: it stays drawn up until the release flashes it.
            m_tracking = DraggedBack;
            return;
        }
    } else {
        m_tracking = DraggedOff;
    }
    QPushButton::mouseMoveEvent(event);
}

void HButton::mouseReleaseEvent(QMouseEvent* event)
{
    if (!isCheckable()) {
        QPushButton::mouseReleaseEvent(event);
        return;
    }
    // After DraggedBack the button is up, so QPushButton's release would not click; animateClick
    // presses it, waits and clicks once. Releases of other buttons leave the tracking as it is.
    if (m_tracking == DraggedBack) {
        if (event->button() != Qt::LeftButton)
            return;
        m_tracking = Idle;
        if (hitButton(event->pos()))
            animateClick(kFlashMs);
        else
            QPushButton::mouseReleaseEvent(event);
        return;
    }
    if (event->button() == Qt::LeftButton)
        m_tracking = Idle;
    QPushButton::mouseReleaseEvent(event);
}
