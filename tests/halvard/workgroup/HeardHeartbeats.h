/*
 * Overriding analyzeHeartbeat() lets a test see what the receiver decoded while the document still
 * works as usual. Each call flattens the record with copyOf(), appends it under a mutex and then
 * passes the original on to the base class. heard() returns a snapshot under the same mutex, so a
 * test can poll it while another thread is adding.
 */
#pragma once
// The workgroup document with a record of every heartbeat it analysed, for the receiver tests:
// each record copied whole (the decoded record lives only for the call).
#include "workgroup/HeartbeatData.h"
#include "workgroup/ModelInfoList.h"
#include "workgroup/WorkgroupData.h"
#include "workgroup/WorkgroupManagerDoc.h"

#include <mutex>
#include <vector>

namespace wgtest {

struct HeardSession {
    u16 sessionStatus;
    u16 sessionInfo;
    u64 peerId;
};

// The fields of one HeartbeatData, copied (the record lives only for the call).
struct HeardHeartbeat {
    u16 modelCode, protocolVersion, auxWord1;
    u32 auxLong;
    u64 macAddress, deviceId, workgroupId;
    u16 status, tcpPort, auxWord2;
    u8 auxByte;
    u16 auxWord3;
    u64 auxId;
    QString asciiName, nickname, sourceAddress;
    std::vector<HeardSession> remote, monitor;
    u32 scopeId;
};

inline HeardHeartbeat copyOf(const HeartbeatData& data)
{
    // Filled by position, so the order has to match the struct: two neighbouring u16 values
    // swapped would still compile. The two empty braces hold the places of the session lists,
    // filled below.
    HeardHeartbeat heard{data.modelCode,
                         data.protocolVersion,
                         data.auxWord1,
                         data.auxLong,
                         data.macAddress,
                         data.deviceId,
                         data.workgroupId,
                         data.status,
                         data.tcpPort,
                         data.auxWord2,
                         data.auxByte,
                         data.auxWord3,
                         data.auxId,
                         data.asciiName,
                         data.nickname,
                         data.sourceAddress,
                         {},
                         {},
                         data.scopeId};
    // The entries are reached through pointers, so their values are copied, not the pointers.
    for (const auto& entry : data.activeRemoteSessions)
        heard.remote.push_back({entry->sessionStatus, entry->sessionInfo, entry->peerId});
    for (const auto& entry : data.activeMonitorSessions)
        heard.monitor.push_back({entry->sessionStatus, entry->sessionInfo, entry->peerId});
    return heard;
}

class HeartbeatRecordingDocument : public WorkgroupManagerDoc {
public:
    void analyzeHeartbeat(HeartbeatData& data) override
    {
        {
            std::lock_guard<std::mutex> hold(m_heardMutex);
            m_heard.push_back(copyOf(data));
        }
        // Called after the lock is released, so the base class's work never holds up heard().
        WorkgroupManagerDoc::analyzeHeartbeat(data);
    }
    std::vector<HeardHeartbeat> heard()
    {
        std::lock_guard<std::mutex> hold(m_heardMutex);
        return m_heard;
    }

private:
    std::mutex m_heardMutex;
    std::vector<HeardHeartbeat> m_heard;
};

} // namespace wgtest
