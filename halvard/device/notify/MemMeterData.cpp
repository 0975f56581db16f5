/*
 * Folds the bytes fed to one channel into a current and a peak value. Reading out by notify only
 * marks the channel; the next setData starts the current value afresh, so between the two getData
 * still answers the last value. The peak is fed only while peak hold is on and is untouched by
 * read-outs.
 */
#include "device/notify/MemMeterData.h"
#include "KLIB/klib_status.h"

#include <QMetaType>
#include <algorithm>

namespace {
constexpr u8 kLevelBits = 0x7F;
constexpr u8 kOverBit = 0x80;
} // namespace

MemMeterData::MemMeterData(QObject* parent) : QObject(parent)
{
    // Observers on other threads receive the pair through a queued connection.
    static const int registered = qRegisterMetaType<uint8_t>("uint8_t");
    (void)registered;
}

s32 MemMeterData::setData(u8 value)
{
    if (m_readOut) {
        m_level = 0;
        m_over = 0;
        m_readOut = 0;
    }
    // Separate maxima keep both parts: 0x45 then 0x92 give level 0x45 and over 0x80, read as 0xC5,
    // where a plain maximum would give 0x92 and lose the higher level.
    m_level = std::max<u8>(m_level, value & kLevelBits);
    m_over = std::max<u8>(m_over, value & kOverBit);
    if (m_peakHold) {
        m_peakLevel = std::max<u8>(m_peakLevel, value & kLevelBits);
        m_peakOver = std::max<u8>(m_peakOver, value & kOverBit);
    }
    return 0;
}

s32 MemMeterData::setPeakhold(bool on)
{
    const u8 wanted = on ? 1 : 0;
    // Only a change clears the peak, so repeating the same setting keeps it.
    if (wanted != m_peakHold) {
        m_peakHold = wanted;
        resetPeak();
    }
    return 0;
}

s32 MemMeterData::resetPeak()
{
    m_peakLevel = 0;
    m_peakOver = 0;
    return 0;
}

s32 MemMeterData::resetCurrent()
{
    m_level = 0;
    m_over = 0;
    return 0;
}

s32 MemMeterData::reset()
{
    resetCurrent();
    resetPeak();
    m_readOut = 0;
    return 0;
}

u8 MemMeterData::getData() const
{
    return m_over | m_level;
}

u8 MemMeterData::getPeakData() const
{
    return m_peakOver | m_peakLevel;
}

s32 MemMeterData::registerObserver(QObject* observer, const char* slot)
{
    if (!observer || !slot)
        return KLIB_E_FAIL_S32;
    return QObject::connect(this, SIGNAL(notifyData(uint8_t, uint8_t)), observer, slot) ? 0 : KLIB_E_FAIL_S32;
}

s32 MemMeterData::unregisterObserver(QObject* observer, const char* slot)
{
    if (!observer || !slot)
        return KLIB_E_FAIL_S32;
    return QObject::disconnect(this, SIGNAL(notifyData(uint8_t, uint8_t)), observer, slot) ? 0 : KLIB_E_FAIL_S32;
}

s32 MemMeterData::registerObserver(const Slot& slot)
{
    return slot.connect(*this, Qt::AutoConnection) ? 0 : KLIB_E_FAIL_S32;
}

s32 MemMeterData::unregisterObserver(const Slot& slot)
{
    return slot.disconnect(*this) ? 0 : KLIB_E_FAIL_S32;
}

s32 MemMeterData::notify()
{
    emit notifyData(getPeakData(), getData());
    // Without a feed or a reset in between, the next read-out emits the same pair again.
    m_readOut = 1;
    return 0;
}
