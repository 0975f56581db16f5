#pragma once
// HLabelDisplay: a value label that becomes an input field on a double click. Read-only it shows
// its text over a background image (or the palette's window colour); a double click, when
// editable, emits startEdit(), makes it writable and selects all; Return or Enter emits
// acceptEdit() and makes it read-only again; losing the focus (except to a popup such as its
// context menu) emits abortEdit() and does the same.
#include "widgets/WidgetKit.h"

#include <QLineEdit>
#include <QPixmap>

class HLabelDisplay : public QLineEdit {
    Q_OBJECT
    Q_PROPERTY(bool editable READ editable WRITE setEditable)
    Q_PROPERTY(QPixmap backgroundImage READ backgroundImage WRITE setBackgroundImage)
    Q_PROPERTY(int fontPixelSize READ fontPixelSize WRITE setFontPixelSize)
    Q_PROPERTY(bool readOnly READ isReadOnly WRITE setReadOnly)
public:
    explicit HLabelDisplay(QWidget* parent = nullptr);

    // Each setter returns 0.
    bool editable() const { return m_editable; }
    kerr_t setEditable(bool editable);
    // Applies the pixel size to a copy of the widget's font.
    kerr_t setFontPixelSize(int size);
    // The pixel size of the widget's font (remembered as the last read).
    int fontPixelSize() const;
    kerr_t setBackgroundImage(const QPixmap& image);
    const QPixmap& backgroundImage() const { return m_backgroundImage; }

signals:
    void startEdit();
    void abortEdit();
    void acceptEdit();

protected:
    bool event(QEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    // Draws the read-only look; true when the background image was drawn.
    virtual bool paintPixmap();

private:
    bool m_editable = true;
    QPixmap m_backgroundImage;
    mutable int m_fontPixelSize = -1;
    bool m_starting = false; // true only while an edit is being started
};
