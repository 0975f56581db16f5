/*
 * Shows text over an image and becomes a line edit on a double click. The read-only flag is the
 * edit state and selects painting, Return handling and menu. startEdit opens an edit; Return ends
 * it with acceptEdit, a focus loss with abortEdit. Each signal goes out before the flag flips.
 */
#include "widgets/HLabelDisplay.h"

#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPainter>

HLabelDisplay::HLabelDisplay(QWidget* parent) : QLineEdit(parent)
{
    setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    setFocusPolicy(Qt::ClickFocus);
    setFrame(false);
    setReadOnly(true);
}

kerr_t HLabelDisplay::setEditable(bool editable)
{
    m_editable = editable;
    return 0;
}

kerr_t HLabelDisplay::setFontPixelSize(int size)
{
    m_fontPixelSize = size;
    QFont copy = font();
    copy.setPixelSize(size);
    setFont(copy);
    return 0;
}

int HLabelDisplay::fontPixelSize() const
{
    // The widget's font is the source, so a font set elsewhere counts; pixelSize() is -1 when that
    // font was sized in points.
    m_fontPixelSize = font().pixelSize();
    return m_fontPixelSize;
}

kerr_t HLabelDisplay::setBackgroundImage(const QPixmap& image)
{
    m_backgroundImage = image;
    update();
    return 0;
}

bool HLabelDisplay::event(QEvent* event)
{
    // A shortcut override without key or modifiers is not the line edit's to take.
    if (event->type() == QEvent::ShortcutOverride) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->modifiers() == Qt::NoModifier && key->key() == 0)
            return QWidget::event(event);
    }
    return QLineEdit::event(event);
}

void HLabelDisplay::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (!m_editable) {
        event->ignore();
        return;
    }
    if (!isReadOnly()) {
        QLineEdit::mouseDoubleClickEvent(event);
        return;
    }
    // m_starting spans the switch so that a focus loss during it is no abort. Selecting comes
    // last, so typing replaces whatever text a startEdit slot put in.
    m_starting = true;
    emit startEdit();
    setReadOnly(false);
    selectAll();
    m_starting = false;
}

void HLabelDisplay::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (!isReadOnly()) {
            emit acceptEdit();
            setReadOnly(true);
        }
        // Return is swallowed even while read-only, so it reaches neither QLineEdit nor a parent
        // dialog.
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void HLabelDisplay::focusOutEvent(QFocusEvent* event)
{
    // A popup such as the context menu borrows the focus, so the edit goes on.
    if (!isReadOnly() && !m_starting && event->reason() != Qt::PopupFocusReason) {
        emit abortEdit();
        m_starting = false;
        setReadOnly(true);
    }
    QLineEdit::focusOutEvent(event);
}

void HLabelDisplay::contextMenuEvent(QContextMenuEvent* event)
{
    if (isReadOnly()) {
        event->ignore();
        return;
    }
    QLineEdit::contextMenuEvent(event);
}

void HLabelDisplay::paintEvent(QPaintEvent* event)
{
    if (isReadOnly())
        paintPixmap();
    else
        QLineEdit::paintEvent(event);
}

bool HLabelDisplay::paintPixmap()
{
    // Text is drawn with or without an image; the result tells only whether there was one.
    QPainter painter(this);
    const bool drawn = !m_backgroundImage.isNull();
    if (drawn)
        painter.drawPixmap(0, 0, m_backgroundImage);
    else
        painter.fillRect(rect(), palette().brush(QPalette::Window).color());
    // The painter starts with the widget's font and its text colour (the line edit's Text role).
    painter.drawText(rect(), static_cast<int>(alignment()), text());
    return drawn;
}
