/*
 * Spreads a feed of bytes over its channels and passes resets, peak hold, observers and read-outs
 * on to them; a channel's place in the vector is its number throughout.
 */
#include "device/notify/MemMeter.h"

#include "device/notify/MemMeterData.h"
#include "KLIB/klib_status.h"

#include <new>

namespace {
}

MemMeter::MemMeter(u32 count, QObject* parent) : QObject(parent)
{
    m_channels.reserve(count);
    // A failed allocation is stored as null rather than left out, so later channels keep their
    // index.
    for (u32 i = 0; i < count; ++i)
        m_channels.push_back(new (std::nothrow) MemMeterData());
}

MemMeter::~MemMeter()
{
    // The channels have no QObject parent, so they are freed here; deleting a null entry does
    // nothing.
    for (MemMeterData* data : m_channels)
        delete data;
}

MemMeterData* MemMeter::channel(u32 index) const
{
    return index < m_channels.size() ? m_channels[index] : nullptr;
}

s32 MemMeter::setData(const u8* bytes, u32 count)
{
    if (!bytes)
        return KLIB_E_FAIL_S32;
    // With 32 channels, 40 bytes leave the last 8 unused, and 2 bytes leave channels 2 to 31 as
    // they were.
    for (u32 i = 0; i < count && i < m_channels.size(); ++i) {
        if (m_channels[i])
            m_channels[i]->setData(bytes[i]);
    }
    return 0;
}

s32 MemMeter::setPeakhold(bool on)
{
    for (MemMeterData* data : m_channels) {
        if (data)
            data->setPeakhold(on);
    }
    return 0;
}

s32 MemMeter::reset()
{
    for (MemMeterData* data : m_channels) {
        if (data)
            data->reset();
    }
    return 0;
}

u32 MemMeter::getNumData() const
{
    // Absent channels count too.
    return static_cast<u32>(m_channels.size());
}

s32 MemMeter::registerObserver(u32 index, QObject* observer, const char* slot)
{
    // An index out of range and an absent channel fail alike.
    MemMeterData* data = channel(index);
    return data ? data->registerObserver(observer, slot) : KLIB_E_FAIL_S32;
}

s32 MemMeter::unregisterObserver(u32 index, QObject* observer, const char* slot)
{
    MemMeterData* data = channel(index);
    return data ? data->unregisterObserver(observer, slot) : KLIB_E_FAIL_S32;
}

s32 MemMeter::registerObserver(u32 index, const MeterSlot& slot)
{
    MemMeterData* data = channel(index);
    return data ? data->registerObserver(slot) : KLIB_E_FAIL_S32;
}

s32 MemMeter::unregisterObserver(u32 index, const MeterSlot& slot)
{
    MemMeterData* data = channel(index);
    return data ? data->unregisterObserver(slot) : KLIB_E_FAIL_S32;
}

s32 MemMeter::notify()
{
    for (MemMeterData* data : m_channels) {
        if (data)
            data->notify();
    }
    return 0;
}
