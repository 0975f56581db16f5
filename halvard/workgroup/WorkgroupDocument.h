#pragma once
// What the workgroup's receivers, lists, catalogue and sessions need of the workgroup document:
// its adapter list, its heartbeat analysis and its two member lists. The document itself
// implements these entries.
#include "KLIB/ktypes.h"

#include <QObject>

#include <mutex>

class EnumData;
class ModelInfoList;
class WMSession;
class NetworkAdapterInfo;
class WorkgroupData;
class WorkgroupMember;
struct HeartbeatData;

class WorkgroupDocument : public QObject {
    Q_OBJECT
public:
    explicit WorkgroupDocument(QObject* parent = nullptr);
    ~WorkgroupDocument() override;

    virtual NetworkAdapterInfo* adapterInfo() = 0;
    // Runs on the heartbeat receiver's thread; data lives only for the call.
    virtual void analyzeHeartbeat(HeartbeatData& data) = 0;
    // The members the host manages, and those found on the network.
    virtual WorkgroupData* registeredList() = 0;
    virtual EnumData* foundList() = 0;

    // What the sessions need. The mutex guards both lists and every member; it is not recursive.
    virtual std::mutex& mutex() = 0;
    virtual ModelInfoList* modelInfoList() = 0;
    virtual u64 workgroupId() = 0;
    virtual u16 ownProtocolVersion() = 0;
    virtual bool isActive() = 0;
    // Called with the mutex held.
    virtual void clearSessionPtr(u64 deviceId) = 0;
    virtual void postDeleteWMSession(WMSession* session) = 0;
    virtual void failedToCreateManagementSession(u64 deviceId) = 0;
    // member: null to look the device up in the registered list.
    virtual void createWorkgroupManagementSession(u64 deviceId, WorkgroupMember* member) = 0;
    // Called without the mutex.
    virtual void setInternalErrorFlag(u64 deviceId, u32 flags) = 0;
    virtual void slotInteranlErrTimeOut() = 0;
    virtual void setClosingRemoteSession(bool closing) = 0;
    virtual void setConnectingRemote(u64 deviceId, bool connecting) = 0;
    virtual void setConnectingMonitor(u64 deviceId, bool connecting) = 0;
};
