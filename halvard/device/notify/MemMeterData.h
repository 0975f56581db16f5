#pragma once
// One meter channel. A rack sends one byte per channel: bits 0-6 the level, bit 7 the over
// indication. Level and over are kept as separate maxima between read-outs and joined again
// when read out; with peak hold on, the peak only grows until peak hold changes or is reset.
#include "device/notify/TypedSlot.h"

#include "KLIB/ktypes.h"

#include <QObject>
#include <cstdint>

class MemMeterData : public QObject {
    Q_OBJECT
signals:
    void notifyData(uint8_t peak, uint8_t current);

public:
    // An observer's slot for notifyData, named by a pointer to member.
    using Slot = TypedSlot<MemMeterData, &MemMeterData::notifyData>;

    explicit MemMeterData(QObject* parent = nullptr);

    // Always 0.
    s32 setData(u8 value);
    // Each of these always answers 0.
    s32 setPeakhold(bool on);
    s32 resetPeak();
    s32 resetCurrent();
    s32 reset();
    u8 getData() const;
    u8 getPeakData() const;
    [[nodiscard]] s32 registerObserver(QObject* observer, const char* slot);
    [[nodiscard]] s32 unregisterObserver(QObject* observer, const char* slot);
    template <typename Observer, typename SlotFunction, IfTypedSlot<SlotFunction> = 0>
    [[nodiscard]] s32 registerObserver(Observer* observer, SlotFunction slot)
    {
        return registerObserver(Slot(observer, slot));
    }
    template <typename Observer, typename SlotFunction, IfTypedSlot<SlotFunction> = 0>
    [[nodiscard]] s32 unregisterObserver(Observer* observer, SlotFunction slot)
    {
        return unregisterObserver(Slot(observer, slot));
    }
    [[nodiscard]] s32 registerObserver(const Slot& slot);
    [[nodiscard]] s32 unregisterObserver(const Slot& slot);
    // Read-out: emits notifyData(peak, current) and marks the channel read.
    // Always 0.
    s32 notify();

private:
    u8 m_level = 0;
    u8 m_over = 0;
    u8 m_peakLevel = 0;
    u8 m_peakOver = 0;
    u8 m_peakHold = 0;
    u8 m_readOut = 0;
};

using MeterSlot = MemMeterData::Slot;
