#pragma once
// What the workgroup's receivers, lists and sessions need of the workgroup document: its adapter
// list and its heartbeat analysis. The document itself implements these entries.
#include <QObject>

class NetworkAdapterInfo;
struct HeartbeatData;

class WorkgroupDocument : public QObject {
    Q_OBJECT
public:
    explicit WorkgroupDocument(QObject* parent = nullptr);
    ~WorkgroupDocument() override;

    virtual NetworkAdapterInfo* adapterInfo() = 0;
    // Runs on the heartbeat receiver's thread; data lives only for the call.
    virtual void analyzeHeartbeat(HeartbeatData& data) = 0;
};
