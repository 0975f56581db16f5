#pragma once
// One of the 24 rack slots of the project document. Its IHDev stays valid for the document's
// whole life whether or not a model is mounted: every operation goes to the memory of the
// mounted model unchanged, and answers a fixed failure (KLIB_E_FAIL, 0 blocks, no pointer) while
// the slot is empty. Mounting builds the model's memory; unmounting deletes it, together with
// its observers and meters.
#include "app/HlvdStatus.h"

#include "device/rackinterface/IHDev.h"

#include <QObject>
#include <memory>

namespace Hlvd {

class DevObject;

class RackObject : public QObject, public IHDev {
    Q_OBJECT
public:
    explicit RackObject(u32 rackIndex, QObject* parent = nullptr);
    ~RackObject() override;

    // A model type (1 to 9) fills an empty slot; 0 empties the slot. KLIB_E_FAIL when a model is
    // mounted already (a different one needs an unmount first) or when the memory cannot be
    // made (the slot stays empty).
    [[nodiscard]] kerr_t mount(int modelType);
    int getModelType() const { return m_modelType; }
    u32 rackIndex() const { return m_rackIndex; }

    // The memory's answers, KLIB_E_FAIL while the slot is empty.
    [[nodiscard]] s32 setParam(const QString& address, const KVariant& value, u32 context) override;
    [[nodiscard]] s32 setParamDirect(const QString& address, const KVariant& value, u32 context) override;
    [[nodiscard]] s32 getParam(const QString& address, KVariant& out) const override;
    [[nodiscard]] s32 getParamMin(const QString& address, KVariant& out) const override;
    [[nodiscard]] s32 getParamMax(const QString& address, KVariant& out) const override;
    [[nodiscard]] s32 getParamDefault(const QString& address, KVariant& out, bool alternative) const override;
    [[nodiscard]] s32 importData(MMSFUNC::MBDFMMSFieldBlock& block) override;
    [[nodiscard]] s32 exportData(u32 blockNumber, const QString& name, MMSFUNC::MBDFMMSFieldBlock& out) override;
    u32 getNumExportDataBlock() const override;
    [[nodiscard]] s32 registerObserver(const QString& address, QObject& observer, u32 context,
                                       const char* slot) override;
    [[nodiscard]] s32 unregisterObserver(const QString& address, QObject& observer, u32 context,
                                         const char* slot) override;
    [[nodiscard]] s32 registerMeterObserver(const QString& meterName, u32 channel, QObject& observer,
                                            const char* slot) override;
    [[nodiscard]] s32 unregisterMeterObserver(const QString& meterName, u32 channel, QObject& observer,
                                              const char* slot) override;
    [[nodiscard]] s32 getDevInfo(HDevInfo& out) const override;
    [[nodiscard]] s32 setDevInfo(const QString& ipAddress, u16 port) override;
    MemMeters* getMeters() const override;
    [[nodiscard]] s32 checkDirty(const QString& address, u8* out, u32 subscriber) const override;
    const MemAddrInfo* getAddrInfo(const QString& address) const override;
    using IHDev::registerMeterObserver;
    using IHDev::registerObserver;
    using IHDev::unregisterMeterObserver;
    using IHDev::unregisterObserver;
    [[nodiscard]] s32 registerObserver(const QString& address, u32 context, const ParamSlot& slot) override;
    [[nodiscard]] s32 unregisterObserver(const QString& address, u32 context, const ParamSlot& slot) override;
    [[nodiscard]] s32 registerMeterObserver(const QString& meterName, u32 channel, const MeterSlot& slot) override;
    [[nodiscard]] s32 unregisterMeterObserver(const QString& meterName, u32 channel, const MeterSlot& slot) override;
    // Resolving needs no memory: the record stays good across unmounting and mounting again.
    [[nodiscard]] s32 resolveAddress(const QString& address, MemAddrInfo& out) const override;
    [[nodiscard]] s32 setParam(const MemAddrInfo& address, const KVariant& value, u32 context) override;
    [[nodiscard]] s32 setParamDirect(const MemAddrInfo& address, const KVariant& value, u32 context) override;
    [[nodiscard]] s32 getParam(const MemAddrInfo& address, KVariant& out) const override;
    [[nodiscard]] s32 getParamMin(const MemAddrInfo& address, KVariant& out) const override;
    [[nodiscard]] s32 getParamMax(const MemAddrInfo& address, KVariant& out) const override;
    [[nodiscard]] s32 getParamDefault(const MemAddrInfo& address, KVariant& out, bool alternative) const override;
    [[nodiscard]] s32 registerObserver(const MemAddrInfo& address, u32 context, const ParamSlot& slot) override;
    [[nodiscard]] s32 unregisterObserver(const MemAddrInfo& address, u32 context, const ParamSlot& slot) override;

private:
    const u32 m_rackIndex;
    int m_modelType = 0; // 0 exactly when there is no memory
    std::unique_ptr<DevObject> m_memory;
};

} // namespace Hlvd
