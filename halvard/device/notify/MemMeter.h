#pragma once
// One named meter of a rack: a fixed number of channels. A channel that could not be allocated
// stays absent and is skipped.
#include "device/notify/MemMeterData.h"

#include "KLIB/ktypes.h"

#include <QObject>
#include <vector>

class MemMeter : public QObject {
    Q_OBJECT
public:
    MemMeter(u32 count, QObject* parent = nullptr);
    ~MemMeter() override;

    // Feeds the first min(count, channels) bytes to the channels in order.
    [[nodiscard]] s32 setData(const u8* bytes, u32 count);
    // Each of these always answers 0.
    s32 setPeakhold(bool on);
    s32 reset();
    u32 getNumData() const;
    [[nodiscard]] s32 registerObserver(u32 channel, QObject* observer, const char* slot);
    [[nodiscard]] s32 unregisterObserver(u32 channel, QObject* observer, const char* slot);
    [[nodiscard]] s32 registerObserver(u32 channel, const MeterSlot& slot);
    [[nodiscard]] s32 unregisterObserver(u32 channel, const MeterSlot& slot);

public slots:
    // Always 0.
    s32 notify();

private:
    MemMeterData* channel(u32 index) const;

    std::vector<MemMeterData*> m_channels;
};
