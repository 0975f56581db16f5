#pragma once
// A rack memory between the connection and the real one: passes every call on and records each
// value the connection mirrors into "/DevState/devstate:0/ConnectionState:0", in order, so that
// short-lived states (3 before 0) are seen although observers would only see the last one.
#include "device/rackinterface/IHDev.h"

#include <mutex>
#include <vector>

class RecordingRackMemory : public IHDev {
public:
    explicit RecordingRackMemory(IHDev& inner) : m_inner(inner) {}

    std::vector<int> mirrored() const;
    int lastMirrored() const;
    void clearMirrored();

    s32 setParam(const QString& address, const KVariant& value, u32 context) override;
    s32 setParamDirect(const QString& address, const KVariant& value, u32 context) override;
    s32 getParam(const QString& address, KVariant& out) const override;
    s32 getParamMin(const QString& address, KVariant& out) const override;
    s32 getParamMax(const QString& address, KVariant& out) const override;
    s32 getParamDefault(const QString& address, KVariant& out, bool alternative) const override;
    s32 importData(MMSFUNC::MBDFMMSFieldBlock& block) override;
    s32 exportData(u32 blockNumber, const QString& name, MMSFUNC::MBDFMMSFieldBlock& out) override;
    u32 getNumExportDataBlock() const override;
    s32 registerObserver(const QString& address, QObject& observer, u32 context, const char* slot) override;
    s32 unregisterObserver(const QString& address, QObject& observer, u32 context, const char* slot) override;
    s32 registerMeterObserver(const QString& name, u32 channel, QObject& observer, const char* slot) override;
    s32 unregisterMeterObserver(const QString& name, u32 channel, QObject& observer, const char* slot) override;
    s32 getDevInfo(HDevInfo& out) const override;
    s32 setDevInfo(const QString& ipAddress, u16 port) override;
    MemMeters* getMeters() const override;
    s32 checkDirty(const QString& address, u8* out, u32 subscriber) const override;
    const MemAddrInfo* getAddrInfo(const QString& address) const override;

private:
    IHDev& m_inner;
    mutable std::mutex m_mutex;
    std::vector<int> m_mirrored;
};
