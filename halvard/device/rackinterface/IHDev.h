#pragma once
// The device-parameter interface of a mounted rack. Addresses are memory address texts such as
// "/Backup/InCh:3/HAGain:0"; every write carries a context: 1 the user side (panels,
// document), 2 the device side (the rack's connection). KLIB_E_FAIL is a failure of this layer;
// results of the memory pass through unchanged.
#include "device/memory/MemAddrInfo.h"
#include "device/notify/MemMeterData.h"
#include "device/notify/MemNotifierProxy.h"
#include "device/rackinterface/HDevInfo.h"

#include "KLIB/kvariant.h"

#include <QString>

class QObject;
class MemMeters;

namespace MMSFUNC {
class MBDFMMSFieldBlock;
}

class IHDev {
public:
    // The memory's status for an address without a value or default (its MMS_ERR_NO_VALUE).
    static constexpr s32 kNoValue = static_cast<s32>(0x80000005u);

    virtual ~IHDev() {}

    [[nodiscard]] virtual s32 setParam(const QString& address, const KVariant& value, u32 context) = 0;
    // Without the coupling of related parameters that a family's setParam may add.
    [[nodiscard]] virtual s32 setParamDirect(const QString& address, const KVariant& value, u32 context) = 0;
    // Reading leaves the dirty marks as they are.
    [[nodiscard]] virtual s32 getParam(const QString& address, KVariant& out) const = 0;
    [[nodiscard]] virtual s32 getParamMin(const QString& address, KVariant& out) const = 0;
    [[nodiscard]] virtual s32 getParamMax(const QString& address, KVariant& out) const = 0;
    // alternative: the family's alternative default.
    [[nodiscard]] virtual s32 getParamDefault(const QString& address, KVariant& out, bool alternative) const = 0;
    [[nodiscard]] virtual s32 importData(MMSFUNC::MBDFMMSFieldBlock& block) = 0;
    [[nodiscard]] virtual s32 exportData(u32 blockNumber, const QString& name, MMSFUNC::MBDFMMSFieldBlock& out) = 0;
    virtual u32 getNumExportDataBlock() const = 0;
    // The observer's slot receives the address text (queued) whenever the parameter changed;
    // only context 1 is ever notified.
    [[nodiscard]] virtual s32 registerObserver(const QString& address, QObject& observer, u32 context,
                                               const char* slot) = 0;
    [[nodiscard]] virtual s32 unregisterObserver(const QString& address, QObject& observer, u32 context,
                                                 const char* slot) = 0;
    [[nodiscard]] virtual s32 registerMeterObserver(const QString& meterName, u32 channel, QObject& observer,
                                                    const char* slot) = 0;
    [[nodiscard]] virtual s32 unregisterMeterObserver(const QString& meterName, u32 channel, QObject& observer,
                                                      const char* slot) = 0;
    [[nodiscard]] virtual s32 getDevInfo(HDevInfo& out) const = 0;
    [[nodiscard]] virtual s32 setDevInfo(const QString& ipAddress, u16 port) = 0;
    virtual MemMeters* getMeters() const = 0;
    // out 1 when the element is dirty for the subscriber (the mark is cleared), else 0.
    [[nodiscard]] virtual s32 checkDirty(const QString& address, u8* out, u32 subscriber) const = 0;
    // The cached record of a text already resolved; null otherwise (nothing is parsed here).
    virtual const MemAddrInfo* getAddrInfo(const QString& address) const = 0;

    // The observer registrations with the slot named by a pointer to member, which the compiler
    // checks against the signal: registerObserver(address, *this, 1, &Panel::memParamChanged).
    // Same results and deliveries as the SLOT() text forms above.
    template <typename Observer, typename Slot, IfTypedSlot<Slot> = 0>
    [[nodiscard]] s32 registerObserver(const QString& address, Observer& observer, u32 context, Slot slot)
    {
        return registerObserver(address, context, ParamSlot(&observer, slot));
    }
    template <typename Observer, typename Slot, IfTypedSlot<Slot> = 0>
    [[nodiscard]] s32 unregisterObserver(const QString& address, Observer& observer, u32 context, Slot slot)
    {
        return unregisterObserver(address, context, ParamSlot(&observer, slot));
    }
    template <typename Observer, typename Slot, IfTypedSlot<Slot> = 0>
    [[nodiscard]] s32 registerMeterObserver(const QString& meterName, u32 channel, Observer& observer, Slot slot)
    {
        return registerMeterObserver(meterName, channel, MeterSlot(&observer, slot));
    }
    template <typename Observer, typename Slot, IfTypedSlot<Slot> = 0>
    [[nodiscard]] s32 unregisterMeterObserver(const QString& meterName, u32 channel, Observer& observer, Slot slot)
    {
        return unregisterMeterObserver(meterName, channel, MeterSlot(&observer, slot));
    }
    [[nodiscard]] virtual s32 registerObserver(const QString& address, u32 context, const ParamSlot& slot) = 0;
    [[nodiscard]] virtual s32 unregisterObserver(const QString& address, u32 context, const ParamSlot& slot) = 0;
    [[nodiscard]] virtual s32 registerMeterObserver(const QString& meterName, u32 channel, const MeterSlot& slot) = 0;
    [[nodiscard]] virtual s32 unregisterMeterObserver(const QString& meterName, u32 channel, const MeterSlot& slot) = 0;

    // A caller that uses one address again and again (a bound control) resolves its text once and
    // keeps the record: the operations below take that record and resolve nothing, with the same
    // results and notifications as the text forms. The record is a plain value, so it stays good
    // whatever happens to the rack's memory (a slot unmounted and mounted again answers through its
    // new memory). KLIB_E_FAIL for a text that does not parse (out is then not to be used).
    [[nodiscard]] virtual s32 resolveAddress(const QString& address, MemAddrInfo& out) const = 0;
    [[nodiscard]] virtual s32 setParam(const MemAddrInfo& address, const KVariant& value, u32 context) = 0;
    [[nodiscard]] virtual s32 setParamDirect(const MemAddrInfo& address, const KVariant& value, u32 context) = 0;
    [[nodiscard]] virtual s32 getParam(const MemAddrInfo& address, KVariant& out) const = 0;
    [[nodiscard]] virtual s32 getParamMin(const MemAddrInfo& address, KVariant& out) const = 0;
    [[nodiscard]] virtual s32 getParamMax(const MemAddrInfo& address, KVariant& out) const = 0;
    [[nodiscard]] virtual s32 getParamDefault(const MemAddrInfo& address, KVariant& out, bool alternative) const = 0;
    // Observed under the text the memory builds for the record when it reports a change.
    template <typename Observer, typename Slot, IfTypedSlot<Slot> = 0>
    [[nodiscard]] s32 registerObserver(const MemAddrInfo& address, Observer& observer, u32 context, Slot slot)
    {
        return registerObserver(address, context, ParamSlot(&observer, slot));
    }
    template <typename Observer, typename Slot, IfTypedSlot<Slot> = 0>
    [[nodiscard]] s32 unregisterObserver(const MemAddrInfo& address, Observer& observer, u32 context, Slot slot)
    {
        return unregisterObserver(address, context, ParamSlot(&observer, slot));
    }
    [[nodiscard]] virtual s32 registerObserver(const MemAddrInfo& address, u32 context, const ParamSlot& slot) = 0;
    [[nodiscard]] virtual s32 unregisterObserver(const MemAddrInfo& address, u32 context, const ParamSlot& slot) = 0;
};
