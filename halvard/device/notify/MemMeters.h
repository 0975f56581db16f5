#pragma once
// The meter store of one rack: named meters, fed on the connection thread and read out on the
// GUI thread's 50 ms meter tick. Every operation holds the store's lock, so a read-out never
// sees half a feed.
#include "device/notify/MemMeterData.h"

#include "KLIB/ktypes.h"

#include <QObject>
#include <QString>
#include <map>
#include <mutex>

class MemMeter;

class MemMeters : public QObject {
    Q_OBJECT
public:
    explicit MemMeters(QObject* parent = nullptr);
    ~MemMeters() override;

    [[nodiscard]] s32 create(const char* name, u32 count);
    [[nodiscard]] s32 setData(const char* name, const u8* bytes, u32 count);
    [[nodiscard]] s32 registerObserver(const QString& name, u32 channel, QObject* observer, const char* slot);
    [[nodiscard]] s32 unregisterObserver(const QString& name, u32 channel, QObject* observer, const char* slot);
    // The same with the slot named by a pointer to member.
    template <typename Observer, typename Slot, IfTypedSlot<Slot> = 0>
    [[nodiscard]] s32 registerObserver(const QString& name, u32 channel, Observer* observer, Slot slot)
    {
        return registerObserver(name, channel, MeterSlot(observer, slot));
    }
    template <typename Observer, typename Slot, IfTypedSlot<Slot> = 0>
    [[nodiscard]] s32 unregisterObserver(const QString& name, u32 channel, Observer* observer, Slot slot)
    {
        return unregisterObserver(name, channel, MeterSlot(observer, slot));
    }
    [[nodiscard]] s32 registerObserver(const QString& name, u32 channel, const MeterSlot& slot);
    [[nodiscard]] s32 unregisterObserver(const QString& name, u32 channel, const MeterSlot& slot);
    // Each of these always answers 0.
    s32 setPeakhold(bool on);
    s32 reset();
    u32 getNumData(const char* name);

public slots:
    // Read-out of every channel of every meter, meters in name order.
    // Always 0.
    s32 notify();

private:
    MemMeter* meter(const QString& name) const;

    std::recursive_mutex m_mutex;
    std::map<QString, MemMeter*> m_meters;
};
