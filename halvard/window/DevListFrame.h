#pragma once
// The device list: the column of slot tiles on the left of the main window. Each tile shows its
// slot number ("#n"), the name the window gives it and an indicator of the slot's state, which it
// works out itself from three values of its rack slot's memory and follows live. Tiles report
// presses, releases, clicks and context-menu requests with the slot index; the list forwards them.
// GUI thread only.
#include "app/HlvdStatus.h"

#include <QColor>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <vector>

class IHDev;

// The tile's indicator; each value has its image (two halves: normal, pressed).
enum EMountConnectState : unsigned int {
    kMountConnectBlank = 0,        // nothing mounted, or the slot state cannot be read
    kMountConnectVirtual = 1,      // mounted, no discovered rack serves the slot
    kMountConnectDisconnected = 2, // rack present, not connected (also while disconnecting)
    kMountConnectConnecting = 3,
    kMountConnectConnected = 4,  // one rack claims the slot's unit id
    kMountConnectConflict = 5,   // only ever set from outside
    kMountConnectDuplicated = 6, // two or more racks claim the slot's unit id
};

class DevSelFrame : public QWidget {
    Q_OBJECT
public:
    DevSelFrame(unsigned index, QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

    // Always 0.
    kerr_t setMem(IHDev* device);
    // Observes "SlotState", "ConnectionState" and "DeviceNum" of the slot (context 1).
    [[nodiscard]] kerr_t registerMem();
    [[nodiscard]] kerr_t unregisterMem();
    // Always 0, as are the setters below setStatus.
    kerr_t setDevName(const QString& name);
    // KLIB_E_FAIL_S32 above kMountConnectDuplicated.
    [[nodiscard]] kerr_t setStatus(EMountConnectState state);
    kerr_t setMounted(bool mounted);
    kerr_t setSelect(bool selected);
    kerr_t setBackground(const QPixmap& image);
    kerr_t setStatusImage(const QPixmap& image);
    kerr_t setTextColor(const QColor& colour);
    kerr_t setPressedTextColor(const QColor& colour);
    kerr_t setSelectedIdColor(const QColor& colour);

    unsigned index() const { return m_index; }
    const QString& devName() const { return m_name; }
    EMountConnectState status() const { return m_state; }
    bool isPressed() const { return m_pressed; }
    bool isSelected() const { return m_selected; }
    bool isMounted() const { return m_mounted; }

signals:
    void selPressed(quint32 unitId);
    void selReleased(quint32 unitId);
    void selClicked(quint32 unitId);
    void contextMenuRequest(quint32 unitId);

public slots:
    // Works the state out again from the memory; KLIB_E_FAIL_S32 without interface.
    [[nodiscard]] kerr_t memParamChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    EMountConnectState stateFromMemory() const;
    [[nodiscard]] kerr_t observe(bool attach);

    IHDev* m_device = nullptr; // not owned
    const unsigned m_index;
    QString m_name;
    EMountConnectState m_state = kMountConnectBlank;
    QPixmap m_background;
    QPixmap m_statusImage;
    QColor m_textColor;
    QColor m_pressedTextColor;
    QColor m_selectedIdColor;
    bool m_pressed = false;
    bool m_selected = false;
    bool m_mounted = false;
};

class DevListFrame : public QWidget {
    Q_OBJECT
public:
    DevListFrame(unsigned count, QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

    // Each forwards to the tile; KLIB_E_FAIL_S32 for an index without tile.
    [[nodiscard]] kerr_t setMem(unsigned index, IHDev* device);
    [[nodiscard]] kerr_t registerMem(unsigned index);
    [[nodiscard]] kerr_t unregisterMem(unsigned index);
    [[nodiscard]] kerr_t setDevName(unsigned index, const QString& name);
    [[nodiscard]] kerr_t setStatus(unsigned index, EMountConnectState state);
    // Always 0.
    kerr_t setMounted(unsigned index, bool mounted);
    // Marks that tile selected and every other not; KLIB_E_FAIL_S32 for an index without tile.
    [[nodiscard]] kerr_t select(unsigned index);
    DevSelFrame* getTitleFrame(unsigned index) const;
    // Both always 0.
    kerr_t setBackgroud(const QColor& colour);
    kerr_t setBackgroud(const QPixmap& image);

    unsigned count() const { return m_count; }

signals:
    void selPressed(quint32 unitId);
    void selReleased(quint32 unitId);
    void selClicked(quint32 unitId);
    void contextMenuRequest(quint32 unitId);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void createUi();

    const unsigned m_count;
    QPixmap m_background;
    QColor m_backgroundColor;
    std::vector<QPointer<DevSelFrame>> m_tiles;
};
