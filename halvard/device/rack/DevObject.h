#pragma once
// The rack memory object of one mounted rack slot: address cache, archive of the model's roots,
// the family's memory object, notifier and meter store behind IHDev. User writes (context 1)
// are refused while the connection is being set up (connection state 1), except to "DevState";
// imports are refused then whatever the caller. The meter store's peak hold follows
// "/Backup/MeterSetup:0/PeakHold:0".
#include "device/memory/AddrArchiver.h"
#include "device/notify/MemNotifier.h"
#include "device/rackinterface/IHDev.h"

#include <QObject>
#include <QString>

class HMemConstructor;
class HMemObject;
class MMSArchiver;

namespace Hlvd {

class DevObject : public QObject, public IHDev {
    Q_OBJECT
public:
    DevObject(u32 rackIndex, int modelType, QObject* parent = nullptr);
    ~DevObject() override;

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

    // Through the address cache, as every text form resolves.
    [[nodiscard]] s32 resolveAddress(const QString& address, MemAddrInfo& out) const override;
    // The parsed forms skip the address resolution and apply the same rules.
    [[nodiscard]] s32 setParam(const MemAddrInfo& address, const KVariant& value, u32 context) override;
    [[nodiscard]] s32 setParamDirect(const MemAddrInfo& address, const KVariant& value, u32 context) override;
    [[nodiscard]] s32 getParam(const MemAddrInfo& address, KVariant& out) const override;
    [[nodiscard]] s32 getParamMin(const MemAddrInfo& address, KVariant& out) const override;
    [[nodiscard]] s32 getParamMax(const MemAddrInfo& address, KVariant& out) const override;
    [[nodiscard]] s32 getParamDefault(const MemAddrInfo& address, KVariant& out, bool alternative) const override;
    [[nodiscard]] s32 registerObserver(const MemAddrInfo& address, u32 context, const ParamSlot& slot) override;
    [[nodiscard]] s32 unregisterObserver(const MemAddrInfo& address, u32 context, const ParamSlot& slot) override;

    // The cached record of the text, parsing and caching it on first use; null when it does not
    // parse (nothing is cached then).
    const MemAddrInfo* getAddr(const QString& address) const;
    [[nodiscard]] s32 registerAddress(const QString& address, const MemAddrInfo& info) const;
    bool isParamChangeLocked(const MemAddrInfo& address, u32 context) const;
    bool isImportParamChangeLocked() const;
    void getDevInfoFromMem(HDevInfo& out) const;
    [[nodiscard]] s32 updatePeakHold();

    int modelType() const { return m_modelType; }
    HMemObject* memoryObject() const { return m_memObject; }
    MMSArchiver* archive() const { return m_archive; }

public slots:
    void onPeakHoldChanged();

private:
    bool connectionStateIs(int state) const;

    int m_modelType;
    HMemObject* m_memObject = nullptr;
    MMSArchiver* m_archive = nullptr;
    HMemConstructor* m_constructor = nullptr;
    mutable AddrArchiver m_addrCache;
    MemNotifier m_notifier;
    u32 m_rackIndex;
    MemMeters* m_meters = nullptr;
    QString m_deviceIp;
    u16 m_scpPort = 0;
};

} // namespace Hlvd
