/*
 * Turns one status number of a rack into a tooltip and two blinking LEDs. A change of the
 * parameter runs memParamChanged, where updateParam looks up the table row and stores its two
 * patterns. The blink timer runs onStateChanged, where updateDisplay turns the stored patterns
 * into LED frames. The patterns are all that links the two paths, so the LEDs lag a new status
 * until the next tick. Neither path is connected before init.
 */
#include "panels/StatusUnits.h"

#include "device/notify/GlobalTimer.h"
#include "device/rackinterface/IHDev.h"
#include "widgets/HStateDisplay.h"
#include "widgets/ImagePanel.h"

#include <QPixmap>

namespace Hlvd {

namespace {

constexpr u32 kUserContext = 1;
constexpr int kUnitWidth = 49;
constexpr int kUnitHeight = 42;
constexpr int kLabelHeight = 26;
constexpr int kLedSize = 16;
// Without suffix: Qt's loader finds the PNG resource.
const char* const kGreenLed = ":tarn/images/ind_dev_circle_green";

// The status value is the row index, so rows must keep their places. Status 5, for example, gives
// the patterns 0 and 4 and the tooltip "ORVIK Connection Error!".
const StatusRow kSyncRows[] = {
    {0, 0, ""},
    {1, 0, ""},
    {0, 1, "Under a synchronization."},
    {0, 2, "Wrong Word Clock."},
    {0, 3, "ORVIK port does not have connection."},
    {0, 4, "ORVIK Connection Error!"},
    {1, 1, "ORVIK is not working by GIGA bit."},
    {1, 2, "ORVIK is working at Secondary."},
    {1, 3, "Error occurred at Secondary Port."},
    {2, 0, "Operation as the word clock master."},
    {2, 1, "ORVIK is not working by GIGA bit."},
    {2, 2, "ORVIK is working at Secondary."},
    {2, 3, "Error occurred at Secondary Port."},
};

// Rows with equal patterns can still differ in their tooltip: status 0 and status 9 both leave the
// LEDs dark but name different conditions.
const StatusRow kSystemRows[] = {
    {0, 0, "This device is not found."},
    {0, 0, ""},
    {1, 0, ""},
    {0, 3, "ORVIK module error!"},
    {0, 4, "Illegal MAC Address!"},
    {1, 3, "Unit Fan has Malfunctioned!"},
    {1, 4, "Memory Error."},
    {0, 1, "Unit ID Duplicated!"},
    {0, 2, "Illegal DIP Switch Setting."},
    {0, 0, "Version mismatch."},
    {1, 2, "ORVIK audio resource overflow"},
    {1, 1, "ORVIK setting mismatch compared with the front panel."},
};

// StatusUnit keeps only a reference to its kind, so a kind needs static storage to outlive the
// units. The row count is computed from the array, 13 here, and follows when a row is added.
const StatusUnitKind kSyncKind{"/Current/Dev:0/SyncStatus:0",
                               kSyncRows,
                               sizeof kSyncRows / sizeof kSyncRows[0],
                               ":tarn/images/bg_dev_Tarn_txt_SYNC.png",
                               ":tarn/images/ind_dev_led_circle_yellow.png",
                               7,
                               26};

const StatusUnitKind kSystemKind{"/Current/Dev:0/SystemStatus:0",
                                 kSystemRows,
                                 sizeof kSystemRows / sizeof kSystemRows[0],
                                 ":tarn/images/bg_dev_Tarn_txt_SYSTEM.png",
                                 ":tarn/images/ind_dev_led_circle_red.png",
                                 6,
                                 25};

HStateDisplay* makeLed(QWidget* parent, const char* image, int x)
{
    auto* led = new HStateDisplay(parent);
    // The LEDs sit directly under the label: 26 + 16 gives the unit's height of 42.
    led->setGeometry(x, kLabelHeight, kLedSize, kLedSize);
    led->setCombinedImage(QPixmap(QString::fromLatin1(image)));
    led->setnSubImages(2); // frame 0 dark, frame 1 lit
    led->setCurrentImageIndex(0);
    return led;
}

} // namespace

StatusUnit::StatusUnit(const StatusUnitKind& kind, QWidget* parent, Qt::WindowFlags flags)
    : QWidget(parent, flags), m_kind(kind)
{
    resize(kUnitWidth, kUnitHeight);
    m_label = new ImagePanel(this);
    m_label->setGeometry(0, 0, kUnitWidth, kLabelHeight);
    m_label->setBackgroud(QPixmap(QString::fromLatin1(kind.labelImage)));
    m_leftLed = makeLed(this, kGreenLed, kind.leftLedX);
    m_rightLed = makeLed(this, kind.rightLedImage, kind.rightLedX);
}

kerr_t StatusUnit::init(IHDev* device)
{
    if (!device) {
        return KLIB_E_FAIL_S32;
    }
    // Has to be set before updateParam, which without a device clears the status and fails.
    m_device = device;
    (void)updateParam(); // an unreadable status leaves both LEDs dark until it changes
    // The unit works without either connection; it only stops following.
    (void)device->registerObserver(QString::fromLatin1(m_kind.address), *this, kUserContext,
                                   &StatusUnit::memParamChanged);
    (void)GlobalTimer::connectBlinkTimer(this, &StatusUnit::onStateChanged);
    return 0;
}

// Resets the patterns and the tooltip only; the LEDs keep their frames until the next
// updateDisplay.
void StatusUnit::clearStatus()
{
    m_leftPattern = 0;
    m_rightPattern = 0;
    setToolTip(QString());
}

kerr_t StatusUnit::updateParam()
{
    if (!m_device) {
        clearStatus();
        return KLIB_E_FAIL_S32;
    }
    KVariant value;
    const s32 read = m_device->getParam(QString::fromLatin1(m_kind.address), value);
    if (read < 0) {
        clearStatus();
        return read;
    }
    const u32 status = value.toUInt32();
    // Keeps the index inside the table. A value beyond it, such as 13 for the sync unit, is shown
    // as no status, while the caller still gets the code of the successful read.
    if (status >= m_kind.rowCount) {
        clearStatus();
        return read;
    }
    const StatusRow& row = m_kind.rows[status];
    m_leftPattern = row.leftPattern;
    m_rightPattern = row.rightPattern;
    setToolTip(QString::fromLatin1(row.toolTip));
    return read;
}

kerr_t StatusUnit::updateDisplay()
{
    m_leftLed->setCurrentImageIndex(isOn(m_leftPattern) ? 1 : 0);
    m_rightLed->setCurrentImageIndex(isOn(m_rightPattern) ? 1 : 0);
    return 0;
}

bool StatusUnit::isOn(u32 pattern)
{
    // The answer depends only on the pattern and the shared timer, not on the unit, so equal
    // patterns are lit together in different units.
    return GlobalTimer::isBlinkOnState(static_cast<int>(pattern));
}

kerr_t StatusUnit::memParamChanged()
{
    return updateParam();
}

kerr_t StatusUnit::onStateChanged(uint32_t)
{
    // The state number can be ignored because isOn asks the timer itself for each pattern.
    return updateDisplay();
}

SyncUnit::SyncUnit(QWidget* parent, Qt::WindowFlags flags) : StatusUnit(kSyncKind, parent, flags) {}

SysUnit::SysUnit(QWidget* parent, Qt::WindowFlags flags) : StatusUnit(kSystemKind, parent, flags) {}

} // namespace Hlvd
