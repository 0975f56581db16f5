// The workgroup document's heartbeat analysis and its 200 ms tick.
#include "workgroup/WorkgroupManagerDoc.h"

#include "workgroup/HeartbeatData.h"
#include "workgroup/ModelInfo.h"
#include "workgroup/ModelInfoList.h"
#include "workgroup/WMSession.h"
#include "workgroup/WorkgroupData.h"

namespace {

// The low three bits of a status word are the state and kStatusFlag is a separate bit, so 0x8003
// reads as state 3 (kManaged) with the flag set.
constexpr u32 kStateMask = 7;
constexpr u32 kManaged = 3;
constexpr u32 kIgnored = 4;
constexpr u16 kStatusFlag = 0x8000;

// Gives -1 when the catalogue, the model or its category is missing. Both Info1 steps refuse that
// value, so heartbeats of an unlisted model never reach the list updates.
int categoryOf(ModelInfoList* catalogue, u16 modelCode)
{
    ModelInfo* model = catalogue == nullptr ? nullptr : catalogue->modelInfo(modelCode);
    return model == nullptr || model->category() == nullptr ? -1 : model->category()->kind;
}

u32 firstStatus(const std::vector<std::unique_ptr<HeartbeatData::_ActiveRCSInfo>>& entries)
{
    return entries.empty() ? 0 : entries.front()->sessionStatus;
}

// The peers of the entries that are not idle, in entry order.
std::vector<u64> activePeers(const std::vector<std::unique_ptr<HeartbeatData::_ActiveRCSInfo>>& entries)
{
    std::vector<u64> peers;
    for (const auto& entry : entries) {
        if ((entry->sessionStatus & kStateMask) != 0)
            peers.push_back(entry->peerId);
    }
    return peers;
}

bool hasEntries(const HeartbeatData& data)
{
    return !data.activeRemoteSessions.empty() || !data.activeMonitorSessions.empty();
}

} // namespace

// A device in both lists has only its registered record refilled. The 30 ticks of 200 ms give a
// silent device 6 seconds before tickList expires it.
WorkgroupMember* WorkgroupManagerDoc::resetHeartbeatTimeoutCount(u64 deviceId)
{
    WorkgroupMember* member = m_registered->memberData(deviceId);
    if (member == nullptr)
        member = m_found->memberData(deviceId);
    if (member != nullptr)
        member->heartbeatCount = kHeartbeatCount;
    return member;
}

// The Info1 steps come first because updateRegList reads the session statuses they store, and a
// false from either ends the analysis. The device then goes through updateRegList or
// updateEnumList, and the Info2 steps follow once a found record can exist. The mutex is held
// throughout, so the steps must not lock it again.
void WorkgroupManagerDoc::analyzeHeartbeat(HeartbeatData& data)
{
    m_heartbeatSeen = true;
    std::lock_guard<std::mutex> hold(m_mutex);
    resetHeartbeatTimeoutCount(data.deviceId);
    // Comes before the m_active and model checks, so the session gets its keep-alive even when the
    // rest of the heartbeat is dropped.
    if (WorkgroupMember* registered = m_registered->memberData(data.deviceId)) {
        if (registered->session != nullptr)
            static_cast<void>(registered->session->sendKeepAlive(registered->workgroupId));
    }
    if (!m_active)
        return;
    if (!analyzeActiveRemoteSessionInfo1(data) || !analyzeActiveMonitorSessionInfo1(data))
        return;
    if (m_registered->memberData(data.deviceId) != nullptr)
        static_cast<void>(updateRegList(data));
    else
        static_cast<void>(updateEnumList(data));
    // A device heard for the first time had no record at the first call; this one starts the count
    // of the record updateEnumList has appended.
    resetHeartbeatTimeoutCount(data.deviceId);
    if (m_found->memberData(data.deviceId) != nullptr) {
        static_cast<void>(analyzeActiveRemoteSessionInfo2(data));
        static_cast<void>(analyzeActiveMonitorSessionInfo2(data));
    }
}

bool WorkgroupManagerDoc::analyzeActiveRemoteSessionInfo1(HeartbeatData& data)
{
    WorkgroupMember* registered = m_registered->memberData(data.deviceId);
    switch (categoryOf(m_catalogue, data.modelCode)) {
    case 1:
        if (registered != nullptr) {
            registered->remoteSessionStatus = firstStatus(data.activeRemoteSessions);
            if (data.activeRemoteSessions.empty())
                registered->remoteControlled = 0;
        }
        return true;
    case 0:
        // Replaced as a whole, so it reflects only the latest category 0 heartbeat, and an idle
        // one empties it. isRCSessionInARCInfo searches this list.
        m_activeRemotePeers = activePeers(data.activeRemoteSessions);
        if (registered != nullptr)
            registered->remoteSessionStatus = firstStatus(data.activeRemoteSessions);
        return true;
    default:
        return false;
    }
}

bool WorkgroupManagerDoc::analyzeActiveMonitorSessionInfo1(HeartbeatData& data)
{
    WorkgroupMember* registered = m_registered->memberData(data.deviceId);
    const int category = categoryOf(m_catalogue, data.modelCode);
    if (category != 0 && category != 1)
        return false;
    if (category == 0) {
        m_activeMonitorPeers = activePeers(data.activeMonitorSessions);
    }
    if (registered != nullptr)
        registered->monitorSessionStatus = firstStatus(data.activeMonitorSessions);
    return true;
}

bool WorkgroupManagerDoc::analyzeActiveRemoteSessionInfo2(HeartbeatData& data)
{
    if (WorkgroupMember* found = m_found->memberData(data.deviceId))
        found->remoteSessionStatus = firstStatus(data.activeRemoteSessions);
    return true;
}

bool WorkgroupManagerDoc::analyzeActiveMonitorSessionInfo2(HeartbeatData& data)
{
    if (WorkgroupMember* found = m_found->memberData(data.deviceId))
        found->monitorSessionStatus = firstStatus(data.activeMonitorSessions);
    return true;
}

// Connection details are refreshed whatever the device reports; its workgroup id then picks the
// branch: our own, none (0) or another, where a pending leave notice goes before the session
// state. Nickname, status and the like are taken over only under our own id; otherwise the stored
// values stay.
bool WorkgroupManagerDoc::updateRegList(HeartbeatData& data)
{
    WorkgroupMember* member = m_registered->memberData(data.deviceId);
    if (member == nullptr)
        return false;
    member->protocolVersion = data.protocolVersion;
    member->auxWord1 = data.auxWord1;
    member->tcpPort = data.tcpPort;
    member->address = data.sourceAddress;
    member->interfaceIndex = data.scopeId;
    const u32 state = data.status & kStateMask;
    if (data.workgroupId == m_workgroupId) {
        const bool renamed = member->setNickname(data.nickname);
        member->modelCode = data.modelCode;
        member->workgroupId = data.workgroupId;
        member->auxLong = data.auxLong;
        member->macAddress = data.macAddress;
        member->status = data.status;
        member->category = static_cast<u32>(categoryOf(m_catalogue, data.modelCode));
        // Info1 has already stored this heartbeat's session status, so a connection attempt ends
        // as soon as the device itself reports state 3.
        if ((member->remoteSessionStatus & kStateMask) == kManaged && member->connectingRemote != 0)
            member->connectingRemote = 0;
        if ((member->monitorSessionStatus & kStateMask) == kManaged && member->connectingMonitor != 0)
            member->connectingMonitor = 0;
        // A model that is unknown or no DeviceModel gives null and skips the sorting. The early
        // return also leaves lastStatusFlag at its previous value.
        auto* device = dynamic_cast<DeviceModel*>(m_catalogue->modelInfo(data.modelCode));
        if (renamed && device != nullptr && device->isSort()) {
            // The new place waits for the next heartbeat's decisions.
            m_registered->sort(member);
            return true;
        }
        if (state == kManaged) {
            member->online = member->session != nullptr ? 1 : 0;
        } else if (state == 0) {
            // An existing session is closed in state 0 only if the previous heartbeat carried
            // kStatusFlag: 0x8003 followed by 0x0000 closes it, 0x0003 followed by 0x0000 leaves
            // it open.
            if (member->session == nullptr)
                createWorkgroupManagementSession(member->deviceId, member);
            else if (member->lastStatusFlag != 0)
                closeSessionLocked(*member, false);
        }
        // Stored after the test above, which needs the previous heartbeat's value.
        member->lastStatusFlag = (data.status & kStatusFlag) != 0 ? 1 : 0;
    } else if (data.workgroupId == 0) {
        member->online = 0;
        if (state == 0 && member->session == nullptr)
            createWorkgroupManagementSession(member->deviceId, member);
    } else if (member->leaveNotified != 0) {
        member->leaveNotified = 0;
        member->state = kMemberInOtherWorkgroup;
        // The session that heard the leave notice has asked to end; it must not follow the
        // record into the found list, where nothing would ever retire it.
        if (WMSession* session = member->session) {
            member->session = nullptr;
            postDeleteWMSession(session);
        }
        // Both calls work from this copy, so the id does not depend on the registered record while
        // that is being removed.
        const WorkgroupMember leaving(*member);
        static_cast<void>(m_found->WorkgroupData::appendMember(leaving, 0, true, 0));
        static_cast<void>(m_registered->removeMember(leaving.deviceId));
    } else if (state == kManaged) {
        // The device is managed under another workgroup id: it is left alone while it lists
        // sessions, and interrupted only when it lists none.
        if (hasEntries(data))
            return true;
        member->online = 1;
        createInterruptSession(member->deviceId, member, 0);
    } else if (state == 0 && member->session == nullptr) {
        createWorkgroupManagementSession(member->deviceId, member);
    }
    return true;
}

// Handles devices that are not registered. One that still reports our workgroup id is released
// with id 0: a known one when its state is 0, a new one when it lists no sessions.
bool WorkgroupManagerDoc::updateEnumList(HeartbeatData& data)
{
    const u32 state = data.status & kStateMask;
    const u64 own = m_workgroupId;
    if (WorkgroupMember* found = m_found->memberData(data.deviceId)) {
        found->interfaceIndex = data.scopeId;
        found->address = data.sourceAddress;
        bool release = false;
        if (data.workgroupId != 0 && data.workgroupId == own) {
            found->state = kMemberFree;
            release = state == 0;
        } else {
            found->state = data.workgroupId != 0 ? kMemberInOtherWorkgroup : kMemberFree;
        }
        found->status = data.status;
        static_cast<void>(found->setNickname(data.nickname));
        if (release)
            initWorkgroupIDLocked(data.deviceId, 0);
        return true;
    }
    if (state == kIgnored)
        return false;
    // A single entry in state 4 keeps a new device out; devices already found have returned before
    // this test.
    for (const auto* entries : {&data.activeRemoteSessions, &data.activeMonitorSessions}) {
        for (const auto& entry : *entries) {
            if ((entry->sessionStatus & kStateMask) == kIgnored)
                return false;
        }
    }
    WorkgroupMember member;
    const bool ownGroup = data.workgroupId != 0 && data.workgroupId == own;
    member.state = data.workgroupId != 0 && !ownGroup ? kMemberInOtherWorkgroup : kMemberFree;
    const bool release = ownGroup && !hasEntries(data);
    static_cast<void>(member.setNickname(data.nickname));
    member.modelCode = data.modelCode;
    member.protocolVersion = data.protocolVersion;
    member.auxWord1 = data.auxWord1;
    member.auxLong = data.auxLong;
    member.deviceId = data.deviceId;
    member.workgroupId = data.workgroupId;
    member.macAddress = data.macAddress;
    member.address = data.sourceAddress;
    member.tcpPort = data.tcpPort;
    member.status = data.status;
    member.interfaceIndex = data.scopeId;
    member.category = static_cast<u32>(categoryOf(m_catalogue, data.modelCode));
    static_cast<void>(m_found->appendMember(member, 0));
    if (release)
        initWorkgroupIDLocked(data.deviceId, 0);
    return true;
}

// The lists are ticked under separate holds of the mutex, so a heartbeat can come in between; the
// caller must not hold it.
void WorkgroupManagerDoc::heartbeatReceiveTimeout()
{
    tickList(true);
    tickList(false);
}

void WorkgroupManagerDoc::tickList(bool registered)
{
    std::lock_guard<std::mutex> hold(m_mutex);
    // Copies the pointers, because expiring a found member removes it from the list being walked.
    const QVector<WorkgroupMember*> snapshot =
        (registered ? m_registered : static_cast<WorkgroupData*>(m_found))->members();
    for (WorkgroupMember* member : snapshot) {
        // Zero means already expired or stopped by changeNIC; only a heartbeat refills the count,
        // so expiry runs once per silence.
        if (member->heartbeatCount == 0)
            continue;
        // From 30, the count reaches 1 after 29 ticks and the 30th expires the member;
        // disconnectRequested cuts the wait to the next tick.
        if (member->heartbeatCount != 1 && member->disconnectRequested == 0) {
            --member->heartbeatCount;
            continue;
        }
        expireLocked(*member);
    }
}

// Also frees the member when it is a found one.
void WorkgroupManagerDoc::expireLocked(WorkgroupMember& member)
{
    member.connectingRemote = 0;
    member.connectingMonitor = 0;
    member.disconnectRequested = 0;
    member.heartbeatCount = 0;
    // Closing works on the record, so it precedes the release, which must remain the last use of
    // member.
    closeSessionLocked(member, true);
    releaseLocked(member.deviceId);
}

// A device that went away: a registered member stays, offline; a found one is dropped.
void WorkgroupManagerDoc::releaseLocked(u64 deviceId)
{
    if (WorkgroupMember* registered = m_registered->memberData(deviceId)) {
        registered->online = 0;
        registered->status = 0;
        registered->remoteSessionStatus = 0;
    }
    static_cast<void>(m_found->removeMember(deviceId));
}

void WorkgroupManagerDoc::changeNIC()
{
    std::lock_guard<std::mutex> hold(m_mutex);
    for (WorkgroupData* list : {m_registered, static_cast<WorkgroupData*>(m_found)}) {
        const QVector<WorkgroupMember*> snapshot = list->members();
        for (WorkgroupMember* member : snapshot) {
            member->heartbeatCount = 0;
            const u64 deviceId = member->deviceId;
            if (member->session != nullptr) {
                // Workgroup id 0 has to be sent while the session is still there, so the request
                // goes out before the close.
                if (list == m_registered)
                    static_cast<void>(member->session->sendWorkgroupIdWriteReqLocked(0));
                closeSessionLocked(*member, true);
            }
            releaseLocked(deviceId);
        }
    }
}

bool WorkgroupManagerDoc::disconnectedMember(u64 deviceId)
{
    std::lock_guard<std::mutex> hold(m_mutex);
    releaseLocked(deviceId);
    return true;
}
