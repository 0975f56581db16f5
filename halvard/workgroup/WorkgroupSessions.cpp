// The workgroup document's sessions: opening, retiring and the requests relayed to a member.
#include "workgroup/WorkgroupManagerDoc.h"

#include "workgroup/WMSession.h"
#include "workgroup/WorkgroupData.h"

#include <QCoreApplication>

// The session is entered in m_sessions and in the member before createSession runs, because
// failedToCreateManagementSession does nothing for a member without a session pointer. The result
// of createSession is dropped, so a returned session is not proof of a connection.
WMSession* WorkgroupManagerDoc::startSessionLocked(WorkgroupMember& member, int type, int kind, int interfaceIndex)
{
    auto* session = createWMSession(member.deviceId, member.modelCode, member.protocolVersion, type);
    m_sessions.insert(session);
    member.session = session;
    static_cast<void>(session->createSession(member.address, member.tcpPort, kind, interfaceIndex));
    return session;
}

// Allocates only; startSessionLocked does the bookkeeping. The session works with the version that
// getOperationProtocolVersion derives from this host's and the member's.
WMSession* WorkgroupManagerDoc::createWMSession(u64 deviceId, u16 model, u16 version, int type)
{
    return new WMSession(this, deviceId, model, getOperationProtocolVersion(kOwnProtocolVersion, version), type);
}

// Does nothing when the document is inactive, the member is unknown or it already has a session.
// An attempt counts as soon as it is started, whatever becomes of it. With a limit of 3, the third
// call would open a session and raise reconnectFailurePending; a fourth would clear the flag and
// open nothing until the count is reset.
void WorkgroupManagerDoc::createWorkgroupManagementSession(u64 deviceId, WorkgroupMember* member)
{
    if (!m_active)
        return;
    if (member == nullptr)
        member = m_registered->memberData(deviceId);
    if (member == nullptr || member->session != nullptr)
        return;
    if (member->reconnectCount >= kMaxReconnects) {
        member->reconnectFailurePending = 0;
        return;
    }
    startSessionLocked(*member, 0, kManagementSession, static_cast<int>(member->interfaceIndex));
    if (++member->reconnectCount == kMaxReconnects)
        member->reconnectFailurePending = 1;
}

// Kind 0 looks among the registered members, 1 and 2 among the found ones, unless the caller
// passes the member. The range check also guards the index into kSessionKinds.
void WorkgroupManagerDoc::createInterruptSession(u64 deviceId, WorkgroupMember* member, int kind)
{
    if (!m_active || kind < 0 || kind > 2)
        return;
    if (member == nullptr)
        member = (kind == 0 ? m_registered : static_cast<WorkgroupData*>(m_found))->memberData(deviceId);
    if (member == nullptr || member->session != nullptr)
        return;
    // Every kind leaves by the member's own link: with two adapters the first one is the wrong
    // one for a member on the second.
    static const int kSessionKinds[] = {kInterception, kIdentify, kInitWorkgroupId};
    startSessionLocked(*member, 1, kSessionKinds[kind], static_cast<int>(member->interfaceIndex));
}

void WorkgroupManagerDoc::postDeleteWMSession(WMSession* session)
{
    // Once the document is going, its destructor deletes every session itself.
    if (session == nullptr || !m_active)
        return;
    // The event must come from new, as Qt's queue takes ownership and deletes it after delivery.
    // postEvent may be called from any thread; the event is handled on the thread the document
    // lives in.
    QCoreApplication::postEvent(this, new DeleteWMSession(session));
}

// The request goes out while the member still has its session and workgroup id; the pointer is
// cleared before the deletion is queued. With reset false, earlier attempts go on counting towards
// kMaxReconnects. Without a session nothing changes, so even reset true leaves the count as it is.
void WorkgroupManagerDoc::closeSessionLocked(WorkgroupMember& member, bool reset)
{
    WMSession* session = member.session;
    if (session == nullptr)
        return;
    static_cast<void>(session->sendManagementSessionDisconnectReq(member.workgroupId));
    if (reset)
        member.reconnectCount = 0;
    member.disconnectRequested = 0;
    member.session = nullptr;
    member.online = 0;
    postDeleteWMSession(session);
}

// Takes no lock, since replaceMember calls it with m_mutex held. A null member is looked up among
// the registered ones only.
void WorkgroupManagerDoc::deleteWorkgroupManagementSession(u64 deviceId, WorkgroupMember* member, bool resetCount)
{
    if (member == nullptr)
        member = m_registered->memberData(deviceId);
    if (member != nullptr)
        closeSessionLocked(*member, resetCount);
}

void WorkgroupManagerDoc::deleteAllRemoteAndManagementSession()
{
    std::lock_guard<std::mutex> hold(m_mutex);
    // Closing leaves the members in the list, so the loop is not disturbed.
    for (WorkgroupMember* member : m_registered->members())
        closeSessionLocked(*member, true);
}

// Prefers the registered record if it has a session, else tries the found one. Just the pointer is
// cleared: the session is not deleted, and online and the reconnect count stay as they are.
void WorkgroupManagerDoc::clearSessionPtr(u64 deviceId)
{
    WorkgroupMember* member = m_registered->memberData(deviceId);
    if (member == nullptr || member->session == nullptr)
        member = m_found->memberData(deviceId);
    if (member != nullptr)
        member->session = nullptr;
}

// Drops the member from the registered list altogether. Unlike closeSessionLocked it sends no
// disconnect request. The session pointer is saved first because the record is gone after
// removeMember.
void WorkgroupManagerDoc::failedToCreateManagementSession(u64 deviceId)
{
    WorkgroupMember* member = m_registered->memberData(deviceId);
    if (member == nullptr || member->session == nullptr)
        return;
    appendAutoRegistListLocked(deviceId);
    WMSession* session = member->session;
    member->disconnectRequested = 0;
    member->session = nullptr;
    member->online = 0;
    member->state = kMemberFree;
    member->leaveNotified = 0;
    static_cast<void>(m_registered->removeMember(deviceId));
    // Called on the session's own threads: it is deleted later, on the document's.
    postDeleteWMSession(session);
}

void WorkgroupManagerDoc::initWorkgroupID(u64 deviceId, u64 newWorkgroupId)
{
    std::lock_guard<std::mutex> hold(m_mutex);
    initWorkgroupIDLocked(deviceId, newWorkgroupId);
}

void WorkgroupManagerDoc::initWorkgroupIDLocked(u64 deviceId, u64 newWorkgroupId)
{
    // A registered member is handled here or not at all: without a session nothing is sent, and
    // the found list is not tried.
    if (WorkgroupMember* member = m_registered->memberData(deviceId)) {
        if (member->session != nullptr)
            static_cast<void>(member->session->sendWorkgroupIdWriteReqLocked(newWorkgroupId));
        return;
    }
    // The reset session writes 0, whatever was asked.
    WorkgroupMember* found = m_found->memberData(deviceId);
    // Kind 2 opens the reset session; a device that already has a session is left alone.
    if (found != nullptr && found->session == nullptr)
        createInterruptSession(deviceId, found, 2);
}

// The registered member with a session, or null (device id 0 included).
WorkgroupMember* WorkgroupManagerDoc::sessionMemberLocked(u64 deviceId)
{
    // Looks only in the registered list. Callers keep m_mutex locked for as long as they use the
    // returned pointer.
    WorkgroupMember* member = deviceId == 0 ? nullptr : m_registered->memberData(deviceId);
    return member != nullptr && member->session != nullptr ? member : nullptr;
}

void WorkgroupManagerDoc::sendKeepAlive(u64 deviceId)
{
    std::lock_guard<std::mutex> hold(m_mutex);
    if (WorkgroupMember* member = sessionMemberLocked(deviceId))
        static_cast<void>(member->session->sendKeepAlive(member->workgroupId));
}

// For a device that is not registered, a separate identify session is opened and the result is
// still false, so false does not mean that nothing was started. True comes only from a request
// sent over a registered member's session.
bool WorkgroupManagerDoc::sendIdentify(u64 deviceId)
{
    std::lock_guard<std::mutex> hold(m_mutex);
    if (deviceId == 0)
        return false;
    WorkgroupMember* member = m_registered->memberData(deviceId);
    if (member == nullptr) {
        createInterruptSession(deviceId, nullptr, 1);
        return false;
    }
    return member->session != nullptr && member->session->sendIdentifyReq(member->workgroupId, 1);
}

// For a registered member the name is only sent; its stored nickname is not changed here. For a
// found device with a session it is stored at once, display name included, and then sent.
bool WorkgroupManagerDoc::sendNickname(u64 deviceId, const QString& nickname)
{
    std::lock_guard<std::mutex> hold(m_mutex);
    if (WorkgroupMember* member = sessionMemberLocked(deviceId))
        return member->session->sendNicknameWriteReq(member->workgroupId, nickname);
    WorkgroupMember* found = deviceId == 0 ? nullptr : m_found->memberData(deviceId);
    if (found == nullptr || found->session == nullptr)
        return false;
    static_cast<void>(found->setNickname(nickname));
    return found->session->sendNicknameWriteReq(found->workgroupId, nickname);
}

// This and the requests below go over a registered member's existing session; without one they
// return false and open none.
bool WorkgroupManagerDoc::sendHardwareSetupReq(u64 deviceId, const QString& setupXml, QObject* receiver, bool flag)
{
    std::lock_guard<std::mutex> hold(m_mutex);
    WorkgroupMember* member = sessionMemberLocked(deviceId);
    return member != nullptr && member->session->sendHardwareSetupReq(setupXml, receiver, flag);
}

bool WorkgroupManagerDoc::sendFirmVersionReq(u64 deviceId, QObject* receiver)
{
    std::lock_guard<std::mutex> hold(m_mutex);
    WorkgroupMember* member = sessionMemberLocked(deviceId);
    return member != nullptr && member->session->sendFirmVersionReq(member->modelCode, receiver);
}

// True says that a member with a session was there to ask, not that this receiver had been set.
bool WorkgroupManagerDoc::clearHardwareSetupReceiver(u64 deviceId, QObject* receiver)
{
    std::lock_guard<std::mutex> hold(m_mutex);
    WorkgroupMember* member = sessionMemberLocked(deviceId);
    if (member != nullptr)
        member->session->clearHardwareSetupReceiver(receiver);
    return member != nullptr;
}

bool WorkgroupManagerDoc::sendFirmUpdateCancelReq(u64 deviceId)
{
    std::lock_guard<std::mutex> hold(m_mutex);
    WorkgroupMember* member = sessionMemberLocked(deviceId);
    return member != nullptr && member->session->sendFirmUpdateCancelReq();
}

// Runs under the same mutex as the requests, so it cannot overlap with one being relayed from
// another thread. The result means the same as in clearHardwareSetupReceiver.
bool WorkgroupManagerDoc::clearFirmUpdateReceiver(u64 deviceId, QObject* receiver)
{
    std::lock_guard<std::mutex> hold(m_mutex);
    WorkgroupMember* member = sessionMemberLocked(deviceId);
    if (member != nullptr)
        member->session->clearFirmUpdateReceiver(receiver);
    return member != nullptr;
}
