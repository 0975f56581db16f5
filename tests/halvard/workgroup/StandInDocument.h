/*
 * Takes the place of the workgroup document for code that calls back into it. Heartbeats arrive
 * through analyzeHeartbeat() and are kept as plain values, while the session callbacks are reduced
 * to a name and a number in a call log. Both logs share one private mutex and are read back as
 * copies, so a test can look at them while another thread reports. The lists and the catalogue are
 * real objects owned here, but no heartbeat is entered in them.
 */
#pragma once
// The workgroup document as the receivers, lists and catalogue see it: an adapter list, a heartbeat
// analysis that keeps a copy of what it was given, and the two member lists over one catalogue.
#include "workgroup/HeartbeatData.h"
#include "workgroup/ModelInfoList.h"
#include "workgroup/NetworkAdapterInfo.h"
#include "workgroup/WorkgroupData.h"
#include "workgroup/WorkgroupDocument.h"

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

class WMSession;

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

// The initialiser goes by position, so its order must follow the fields of HeardHeartbeat.
// Neighbours such as status, tcpPort and auxWord2 are all u16, and swapping two of them would
// still compile.
inline HeardHeartbeat copyOf(const HeartbeatData& data)
{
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
    // The entries are held by pointer, so their values are copied out. Keeping the pointers would
    // leave them dangling after the call.
    for (const auto& entry : data.activeRemoteSessions)
        heard.remote.push_back({entry->sessionStatus, entry->sessionInfo, entry->peerId});
    for (const auto& entry : data.activeMonitorSessions)
        heard.monitor.push_back({entry->sessionStatus, entry->sessionInfo, entry->peerId});
    return heard;
}

class StandInDocument : public WorkgroupDocument {
public:
    // The adapter list is borrowed and must outlive the document. Without one, adapterInfo()
    // returns null.
    explicit StandInDocument(NetworkAdapterInfo* adapters = nullptr) : m_adapters(adapters) {}

    NetworkAdapterInfo* adapterInfo() override { return m_adapters; }
    void analyzeHeartbeat(HeartbeatData& data) override
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        m_heard.push_back(copyOf(data));
    }
    // A different mutex from the one guarding the logs, so a callback made while the caller holds
    // this one can still be recorded without a deadlock.
    std::mutex& mutex() override { return m_documentMutex; }
    ModelInfoList* modelInfoList() override { return &m_catalogue; }
    u64 workgroupId() override { return ownWorkgroupId; }
    u16 ownProtocolVersion() override { return 1; }
    bool isActive() override { return active; }
    void clearSessionPtr(u64 deviceId) override { record("clearSessionPtr", deviceId); }
    // The session pointer is not kept and nothing is deleted here; the log only tells that the
    // call came.
    void postDeleteWMSession(WMSession* /*session*/) override { record("postDeleteWMSession", 0); }
    void failedToCreateManagementSession(u64 deviceId) override { record("failedToCreateManagementSession", deviceId); }
    void createWorkgroupManagementSession(u64 deviceId, WMSession*) override
    {
        record("createWorkgroupManagementSession", deviceId);
    }
    // Id and flags are logged as one sum: id 5 with flags 0x30 appears as 0x35.
    void setInternalErrorFlag(u64 deviceId, u32 flags) override { record("setInternalErrorFlag", deviceId + flags); }
    void slotInteranlErrTimeOut() override { record("slotInteranlErrTimeOut", 0); }
    void setClosingRemoteSession(bool closing) override { record("setClosingRemoteSession", closing); }
    // The bool is not logged, so setting and clearing look the same in calls(). The same holds for
    // the monitor call below.
    void setConnectingRemote(u64 deviceId, bool) override { record("setConnectingRemote", deviceId); }
    void setConnectingMonitor(u64 deviceId, bool) override { record("setConnectingMonitor", deviceId); }

    // The calls the sessions made, as "name value".
    std::vector<std::pair<std::string, u64>> calls()
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        return m_calls;
    }
    bool called(const std::string& name)
    {
        // Searches the copy calls() returns. The lock is already released by then, and m_mutex is
        // not recursive, so this must not be called with it held.
        for (const auto& call : calls()) {
            if (call.first == name)
                return true;
        }
        return false;
    }

    // Atomic, so that a test can change the id or the active flag while another thread asks for
    // it.
    std::atomic<u64> ownWorkgroupId{0x0102030405060708ull};
    std::atomic<bool> active{true};

    WorkgroupData* registeredList() override { return &m_registered; }
    EnumData* foundList() override { return &m_found; }
    ModelInfoList& catalogue() { return m_catalogue; }

    std::vector<HeardHeartbeat> heard()
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        return m_heard;
    }

private:
    void record(const char* name, u64 value)
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        m_calls.emplace_back(name, value);
    }

    NetworkAdapterInfo* m_adapters;
    std::mutex m_documentMutex;
    std::vector<std::pair<std::string, u64>> m_calls;
    std::mutex m_mutex;
    std::vector<HeardHeartbeat> m_heard;
    // Declared before the two lists that receive its address: members are destroyed in reverse
    // order, so the catalogue outlives both.
    ModelInfoList m_catalogue;
    WorkgroupData m_registered{nullptr, &m_catalogue, this};
    EnumData m_found{nullptr, &m_catalogue, nullptr};
};

// A member as a heartbeat makes it: id, model, category (from the model) and nickname.
inline WorkgroupMember memberOf(u64 deviceId, u16 modelCode, const char* nickname = "")
{
    WorkgroupMember member;
    member.deviceId = deviceId;
    member.modelCode = modelCode;
    // Models 1 to 3 give category 0 and all others 1, so model 83 gives 1.
    member.category = (modelCode >= 1 && modelCode <= 3) ? 0 : 1;
    member.nickname = QString::fromUtf8(nickname);
    return member;
}

} // namespace wgtest
