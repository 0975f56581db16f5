#pragma once
// What the workgroup's receivers, lists, catalogue and sessions need of the workgroup document:
// its adapter list, its heartbeat analysis and its two member lists. The document itself
// implements these entries.
#include <QObject>

class EnumData;
class NetworkAdapterInfo;
class WorkgroupData;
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
};
