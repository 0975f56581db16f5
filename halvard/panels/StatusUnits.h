#pragma once
// The SYSTEM and SYNC blocks of every rack front panel: a label image over two LEDs and a tooltip,
// all chosen from the unit's table by one status parameter of the rack's memory. The LEDs blink on
// the process-wide blink timer, so every unit of every open panel blinks in step. A new status
// shows its tooltip at once and its LEDs from the next tick. GUI thread only.
#include "widgets/WidgetKit.h"

#include <QString>
#include <QWidget>
#include <cstdint>

class IHDev;
class ImagePanel;
class HStateDisplay;

namespace Hlvd {

// One row of a unit's table, indexed by the status value.
struct StatusRow {
    u8 leftPattern;
    u8 rightPattern;
    const char* toolTip; // "" for none
};

// What a unit kind fixes: its address, table, images and LED places.
struct StatusUnitKind {
    const char* address;
    const StatusRow* rows;
    u32 rowCount;
    const char* labelImage;
    const char* rightLedImage;
    int leftLedX;
    int rightLedX;
};

class StatusUnit : public QWidget {
    Q_OBJECT
public:
    // Until init: both LEDs dark, no tooltip, nothing updates.
    [[nodiscard]] virtual kerr_t init(IHDev* device);

    // Reads the status into the patterns and the tooltip; the LEDs follow at the next tick.
    [[nodiscard]] kerr_t updateParam();
    // What a blink tick does, without waiting for one.
    [[nodiscard]] kerr_t updateDisplay();
    static bool isOn(u32 pattern);

    u32 leftPattern() const { return m_leftPattern; }
    u32 rightPattern() const { return m_rightPattern; }
    HStateDisplay* leftLed() const { return m_leftLed; }
    HStateDisplay* rightLed() const { return m_rightLed; }

public slots:
    [[nodiscard]] kerr_t memParamChanged();
    // Always 0.
    kerr_t onStateChanged(uint32_t stateNo);

protected:
    StatusUnit(const StatusUnitKind& kind, QWidget* parent, Qt::WindowFlags flags);

private:
    void clearStatus();

    const StatusUnitKind& m_kind;
    IHDev* m_device = nullptr;
    u32 m_leftPattern = 0;
    u32 m_rightPattern = 0;
    ImagePanel* m_label = nullptr;
    HStateDisplay* m_leftLed = nullptr;
    HStateDisplay* m_rightLed = nullptr;
};

// "/Current/Dev:0/SyncStatus:0": green and yellow LEDs, values 0 to 12.
class SyncUnit : public StatusUnit {
    Q_OBJECT
public:
    explicit SyncUnit(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
};

// "/Current/Dev:0/SystemStatus:0": green and red LEDs, values 0 to 11.
class SysUnit : public StatusUnit {
    Q_OBJECT
public:
    explicit SysUnit(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
};

} // namespace Hlvd

// The Tarn panel places the same units.
namespace Tarn {
using SyncUnit = Hlvd::SyncUnit;
using SysUnit = Hlvd::SysUnit;
} // namespace Tarn
