#include "widgets/BoundControls.h"

#include "device/rackinterface/IHDev.h"
#include "widgets/HLabelDisplay.h"
#include "widgets/HMeter.h"
#include "widgets/HStateDisplay.h"

#include <QDial>
#include <QMouseEvent>
#include <QPushButton>

namespace {

constexpr u32 kUserContext = 1;
constexpr int kEditMaxLength = 7; // every display text of the converters fits

} // namespace

void BoundControlBase::keep(IHDev* device, const QString& address)
{
    m_device = device;
    m_address = address;
    m_resolved = false;
}

void BoundControlBase::resolve()
{
    m_resolved = m_device && m_device->resolveAddress(m_address, m_record) >= 0;
}

s32 BoundControlBase::readValue(KVariant& out) const
{
    return m_resolved ? m_device->getParam(m_record, out) : KLIB_E_FAIL_S32;
}

s32 BoundControlBase::readMin(KVariant& out) const
{
    return m_resolved ? m_device->getParamMin(m_record, out) : KLIB_E_FAIL_S32;
}

s32 BoundControlBase::readMax(KVariant& out) const
{
    return m_resolved ? m_device->getParamMax(m_record, out) : KLIB_E_FAIL_S32;
}

s32 BoundControlBase::readDefault(KVariant& out, bool alternative) const
{
    return m_resolved ? m_device->getParamDefault(m_record, out, alternative) : KLIB_E_FAIL_S32;
}

s32 BoundControlBase::writeValue(const KVariant& value)
{
    return m_resolved ? m_device->setParam(m_record, value, kUserContext) : KLIB_E_FAIL_S32;
}

s32 BoundControlBase::observe(const ParamSlot& slot)
{
    return m_resolved ? m_device->registerObserver(m_record, kUserContext, slot) : KLIB_E_FAIL_S32;
}

kerr_t ControllerForQDial::setup(QDial* dial, IHDev* device, const QString& address)
{
    m_dial = dial;
    keep(device, address);
    if (!dial || !device) {
        return KLIB_E_FAIL_S32;
    }
    resolve();
    kerr_t result = KLIB_E_FAIL_S32;
    KVariant maximum, minimum, value;
    if (readMax(maximum) >= 0) {
        dial->setMaximum(maximum.toInt32());
        if (readMin(minimum) >= 0) {
            dial->setMinimum(minimum.toInt32());
            if (readValue(value) >= 0) {
                dial->setValue(value.toInt32());
                result = observe(ParamSlot(this, &ControllerForQDial::memParamChanged));
            }
        }
    }
    // Connected after the value is set, so set-up writes nothing back.
    connect(dial, &QDial::valueChanged, this, &ControllerForQDial::valueChangedSlot);
    dial->installEventFilter(this);
    return result;
}

kerr_t ControllerForQDial::valueChangedSlot(int val)
{
    if (!m_device || m_updating) {
        return 0;
    }
    if (writeValue(KVariant(val)) < 0) {
        memParamChanged(); // refused: show the memory's value again
    }
    return 0;
}

kerr_t ControllerForQDial::memParamChanged()
{
    if (!m_dial || !m_device) {
        return 0;
    }
    KVariant value;
    if (readValue(value) < 0) {
        return 0;
    }
    // The echo of our own write compares equal; a value from the rack is not written back.
    if (m_dial->value() != value.toInt32()) {
        m_updating = true;
        m_dial->setValue(value.toInt32());
        m_updating = false;
    }
    return 0;
}

bool ControllerForQDial::eventFilter(QObject* object, QEvent* event)
{
    if (event->type() == QEvent::MouseMove) {
        const auto* move = static_cast<QMouseEvent*>(event);
        return (move->modifiers() & Qt::ControlModifier) != 0;
    }
    if (event->type() == QEvent::MouseButtonPress && m_device) {
        const auto* press = static_cast<QMouseEvent*>(event);
        if (press->button() == Qt::LeftButton && (press->modifiers() & Qt::ControlModifier)) {
            const bool alternative = (press->modifiers() & Qt::ShiftModifier) != 0;
            KVariant value = alternative ? KVariant(0) : KVariant();
            if (readDefault(value, alternative) >= 0) {
                // The dial follows when the observer delivers the change.
                (void)writeValue(value);
            }
        }
        return false; // the dial itself starts no drag with Control held
    }
    return QObject::eventFilter(object, event);
}

kerr_t ControllerForQPushButton::setup(QPushButton* button, IHDev* device, const QString& address)
{
    m_button = button;
    keep(device, address);
    if (!button || !device) {
        return KLIB_E_FAIL_S32;
    }
    resolve();
    KVariant value;
    const s32 read = readValue(value);
    if (read < 0) {
        button->hide();
        return read;
    }
    button->show();
    button->setChecked(value.toInt32() != 0);
    const kerr_t result = observe(ParamSlot(this, &ControllerForQPushButton::memParamChanged));
    connect(button, &QPushButton::pressed, this, &ControllerForQPushButton::pressedSlot);
    connect(button, &QPushButton::released, this, &ControllerForQPushButton::releasedSlot);
    connect(button, &QPushButton::toggled, this, &ControllerForQPushButton::toggledSlot);
    return result;
}

kerr_t ControllerForQPushButton::memParamChanged()
{
    if (!m_button || !m_device) {
        return 0;
    }
    KVariant value;
    if (readValue(value) >= 0) {
        m_button->setChecked(value.toInt32() != 0);
    }
    return 0;
}

// Only the checked state is bound; momentary presses are not.
kerr_t ControllerForQPushButton::pressedSlot()
{
    return 0;
}

kerr_t ControllerForQPushButton::releasedSlot()
{
    return 0;
}

kerr_t ControllerForQPushButton::toggledSlot(bool checked)
{
    if (m_device && writeValue(KVariant(checked ? 1 : 0)) < 0) {
        memParamChanged();
    }
    return 0;
}

kerr_t ControllerForHLabelDisplay::setup(HLabelDisplay* label, IHDev* device, const QString& address)
{
    m_label = label;
    keep(device, address);
    if (!label || !device) {
        return KLIB_E_FAIL_S32;
    }
    resolve();
    KVariant value;
    kerr_t result = readValue(value);
    if (result >= 0) {
        QString text;
        // A value the converter cannot show leaves the label empty.
        (void)m_converter.paramToDispValue(value.toInt32(), text);
        label->setText(text);
        result = observe(ParamSlot(this, &ControllerForHLabelDisplay::memParamChanged));
    }
    // Connected even when the read failed: the label can still be edited.
    connect(label, &HLabelDisplay::startEdit, this, &ControllerForHLabelDisplay::startEditSlot);
    connect(label, &HLabelDisplay::abortEdit, this, &ControllerForHLabelDisplay::abortEditSlot);
    connect(label, &HLabelDisplay::acceptEdit, this, &ControllerForHLabelDisplay::acceptEditSlot);
    return result;
}

kerr_t ControllerForHLabelDisplay::memParamChanged()
{
    if (!m_label || !m_device) {
        return 0;
    }
    KVariant value;
    if (readValue(value) < 0) {
        return 0;
    }
    QString text;
    // A value the converter cannot show leaves the label empty.
    (void)m_converter.paramToDispValue(value.toInt32(), text);
    // A change during an edit does not disturb the typing; an abort then shows it.
    if (!m_editing) {
        m_label->setText(text);
    }
    m_savedText = text;
    return 0;
}

kerr_t ControllerForHLabelDisplay::startEditSlot()
{
    if (m_label) {
        m_savedText = m_label->text();
        KVariant value;
        if (m_device && readValue(value) >= 0) {
            QString text;
            // A value the converter cannot show starts an empty edit.
            (void)m_converter.paramToValue(value.toInt32(), text);
            m_label->setText(text);
            m_label->setMaxLength(kEditMaxLength);
        }
    }
    m_editing = true;
    return 0;
}

kerr_t ControllerForHLabelDisplay::abortEditSlot()
{
    if (m_label) {
        m_label->setText(m_savedText);
    }
    m_editing = false;
    return 0;
}

kerr_t ControllerForHLabelDisplay::acceptEditSlot()
{
    if (m_label && m_device) {
        int param = 0;
        if (m_converter.valueToParam(m_label->text(), param) >= 0) {
            // A refused write is shown below: the label goes back to the memory's value.
            (void)writeValue(KVariant(param));
        }
    }
    m_editing = false;
    memParamChanged(); // shows what the memory made of it (clamped, refused or unchanged)
    return 0;
}

kerr_t ControllerForHStateDisplay::setup(HStateDisplay* display, IHDev* device, const QString& address)
{
    m_display = display;
    keep(device, address);
    if (!display || !device) {
        return KLIB_E_FAIL_S32;
    }
    resolve();
    KVariant value;
    if (readValue(value) < 0) {
        return KLIB_E_FAIL_S32;
    }
    display->setCurrentImageIndex(value.toInt32());
    return observe(ParamSlot(this, &ControllerForHStateDisplay::memParamChanged));
}

kerr_t ControllerForHStateDisplay::memParamChanged()
{
    if (!m_display || !m_device) {
        return 0;
    }
    KVariant value;
    if (readValue(value) >= 0) {
        m_display->setCurrentImageIndex(value.toInt32()); // the display clamps to its frames
    }
    return 0;
}

kerr_t ControllerForHMeter::setup(HMeter* meter, IHDev* device, const QString& meterName, unsigned int channel)
{
    m_meter = meter;
    keep(device, meterName); // a meter name, not resolved
    m_channel = channel;
    if (!meter || !device) {
        return KLIB_E_FAIL_S32;
    }
    meter->setValue(0);
    meter->setPeakHoldValue(0);
    return device->registerMeterObserver(meterName, channel, *this, &ControllerForHMeter::meterChanged);
}

kerr_t ControllerForHMeter::meterChanged(uint8_t peak, uint8_t data)
{
    int levelPixels = 0;
    int peakPixels = 0;
    // A level outside the converter's table shows as an empty bar.
    (void)m_converter.paramToValue(data & 0x7F, levelPixels);
    (void)m_converter.paramToValue(peak & 0x7F, peakPixels);
    if (m_meter) {
        m_meter->setValue(levelPixels);
        m_meter->setPeakHoldData(peakPixels, peakPixels > 0 ? 1 : 0); // no mark while the peak is 0
    }
    return 0;
}
