#pragma once
// A rack memory for tests. On its own it is a store the test scripts: values, defaults and
// device-side dirty marks by address text, chosen addresses failing. Built over a real rack
// memory it passes every call on. Either way it records every write, and each value mirrored
// into "/DevState/devstate:0/ConnectionState:0" in order, so that short-lived states (3 before
// 0) are seen although observers would only see the last one; the records may be read from any
// thread through mirrored() and writtenAddresses().
#include "device/rackinterface/IHDev.h"

#include "scp/common/IScpParameterCallback.h"

#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

class FakeRackMemory : public IHDev {
public:
    struct Write {
        QString address;
        KVariant value;
        u32 context;
    };

    FakeRackMemory() = default;
    explicit FakeRackMemory(IHDev& inner) : m_inner(&inner) {}

    // The store (without an inner memory) and the faults (with one too: failing writes).
    QMap<QString, KVariant> values;
    QMap<QString, KVariant> defaults;
    QSet<QString> dirty;            // device side
    QSet<QString> failingWrites;    // setParam answers KLIB_E_FAIL_S32
    QSet<QString> noDefault;        // getParamDefault answers IHDev::kNoValue
    QSet<QString> failingObservers; // registerObserver answers KLIB_E_FAIL_S32
    std::vector<Write> writes;
    MemMeters* meters = nullptr;

    QStringList writtenAddresses() const;
    // The values written to the address with the context, in order (safe from any thread).
    std::vector<int> writtenValues(const QString& address, u32 context) const;
    std::vector<int> mirrored() const;
    // -1 before the first.
    int lastMirrored() const;
    void clearMirrored();
    // The text of a stored string value, or "" when there is none.
    QString text(const QString& address) const;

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
    using IHDev::registerMeterObserver;
    using IHDev::registerObserver;
    using IHDev::unregisterMeterObserver;
    using IHDev::unregisterObserver;
    s32 registerObserver(const QString& address, u32 context, const ParamSlot& slot) override;
    s32 unregisterObserver(const QString& address, u32 context, const ParamSlot& slot) override;
    s32 registerMeterObserver(const QString& name, u32 channel, const MeterSlot& slot) override;
    s32 unregisterMeterObserver(const QString& name, u32 channel, const MeterSlot& slot) override;
    // The parsed forms reach the store under the text built from the record, and an inner memory
    // through its own parsed forms.
    s32 resolveAddress(const QString& address, MemAddrInfo& out) const override;
    s32 setParam(const MemAddrInfo& address, const KVariant& value, u32 context) override;
    s32 setParamDirect(const MemAddrInfo& address, const KVariant& value, u32 context) override;
    s32 getParam(const MemAddrInfo& address, KVariant& out) const override;
    s32 getParamMin(const MemAddrInfo& address, KVariant& out) const override;
    s32 getParamMax(const MemAddrInfo& address, KVariant& out) const override;
    s32 getParamDefault(const MemAddrInfo& address, KVariant& out, bool alternative) const override;
    s32 registerObserver(const MemAddrInfo& address, u32 context, const ParamSlot& slot) override;
    s32 unregisterObserver(const MemAddrInfo& address, u32 context, const ParamSlot& slot) override;

    // How many calls named their address by text (resolveAddress included): each is a resolution
    // of the text for a real rack memory.
    int textAddressCalls() const { return m_textAddressCalls; }

private:
    // A write to the store, or through innerWrite to the inner memory, recorded when it succeeds.
    s32 write(const QString& address, const KVariant& value, u32 context, const std::function<s32()>& innerWrite);
    s32 storedValue(const QString& address, KVariant& out) const;
    s32 storedDefault(const QString& address, KVariant& out) const;
    void countTextAddress() const { ++m_textAddressCalls; }

    IHDev* m_inner = nullptr;
    mutable std::atomic<int> m_textAddressCalls{0};
    mutable std::mutex m_mutex; // writes and mirrored
    std::vector<int> m_mirrored;
};

// The client's side of a parameter table: records what the table reports.
class RecordingParameterCallback : public SCP::IScpParameterCallback {
public:
    struct Call {
        u8 session;
        u32 index;
        u32 x;
        u32 y;
        bool operator==(const Call& other) const
        {
            return session == other.session && index == other.index && x == other.x && y == other.y;
        }
    };

    std::vector<Call> changed;
    std::vector<Call> dirty;
    u32 dirtyResult = 0; // what onFoundDirty answers

    u32 onParameterChanged(u8 session, u32 index, u32 x, u32 y) override;
    u32 onFoundDirty(u8 session, u32 index, u32 x, u32 y) override;
    u32 onFoundDirtyWithTarget(u8 session, u32 index, u32 x, u32 y) override;
    u32 onSnapshotChanged(u32 number, SSChangeReason reason) override;
};
