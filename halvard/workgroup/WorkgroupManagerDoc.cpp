/*
 * Builds and dismantles the workgroup document, answers questions about its registered and found
 * members, and handles the events posted to it. The queries lock the mutex, look a device up in a
 * list and either test its record or pass the decision to the ModelInfo of its model code. Because
 * the mutex is not recursive, code that already holds it must not call them. Work from other
 * threads arrives in customEvent, which updates shared state under the mutex and deletes sessions
 * and update servers after letting it go.
 */
#include "workgroup/WorkgroupManagerDoc.h"

#include "workgroup/Heartbeat.h"
#include "workgroup/ModelInfo.h"
#include "workgroup/ModelInfoList.h"
#include "workgroup/WMSession.h"
#include "workgroup/WorkgroupData.h"

#include "fwupdate/tftpkovar/TFTPServer_Kovar.h"

#include <QCoreApplication>

#include <algorithm>

WorkgroupManagerDoc::WorkgroupManagerDoc(QObject* parent) : WorkgroupManagerDoc(parent, scanHostInterfaces) {}

WorkgroupManagerDoc::WorkgroupManagerDoc(QObject* parent, NetworkAdapterInfo::InterfaceScanner scanner)
    : WorkgroupDocument(parent), m_adapters(std::make_unique<NetworkAdapterInfo>(std::move(scanner))),
      m_catalogue(new ModelInfoList(this))
{
    // Reads the host's MAC address through m_adapters, so the adapters must have been made by the
    // initialiser list.
    static_cast<void>(createWorkgroupID());
    m_found = new EnumData(nullptr, m_catalogue, nullptr);
    m_registered = new WorkgroupData(nullptr, m_catalogue, this);
}

// Takes things down in order: heartbeat receivers, the members' session pointers, the sessions,
// then the lists. Session threads may call back until their session is deleted, so this is done in
// the body, where such calls still meet this class's overrides and existing lists.
WorkgroupManagerDoc::~WorkgroupManagerDoc()
{
    // A receiver left as our child would still call in from its thread while we go.
    qDeleteAll(findChildren<Heartbeat*>(QString(), Qt::FindDirectChildrenOnly));
    std::set<WMSession*> sessions;
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        m_active = false;
        for (WorkgroupMember* member : m_registered->members()) {
            if (member->session == nullptr)
                continue;
            static_cast<void>(member->session->sendManagementSessionDisconnectReq(member->workgroupId));
            member->online = 0;
            member->session = nullptr;
        }
        for (WorkgroupMember* member : m_found->members())
            member->session = nullptr;
        sessions.swap(m_sessions);
    }
    // Not under the mutex: a session's threads wait on it, and its destructor waits for them.
    for (WMSession* session : sessions)
        delete session;
    delete m_found;
    delete m_registered;
    m_adapters.reset();
}

bool WorkgroupManagerDoc::createWorkgroupID()
{
    // Puts the 48-bit address in the upper bits and leaves the low 16 at zero: 0x001122334455
    // becomes 0x0011223344550000. An address of 0 would give id 0, which the heartbeat code reads
    // as no workgroup.
    m_workgroupId = m_adapters->getCurrentMACAddress() << 16;
    return true;
}

// Returns a copy because a tick or heartbeat may drop the record as soon as the mutex is free.
WorkgroupMember WorkgroupManagerDoc::memberData(u64 deviceId, bool found)
{
    std::lock_guard<std::mutex> hold(m_mutex);
    const WorkgroupMember* member = (found ? static_cast<WorkgroupData*>(m_found) : m_registered)->memberData(deviceId);
    if (member != nullptr)
        return *member;
    WorkgroupMember none;
    none.valid = 0;
    return none;
}

std::vector<WorkgroupMember> WorkgroupManagerDoc::memberList(bool found)
{
    std::lock_guard<std::mutex> hold(m_mutex);
    return (found ? static_cast<WorkgroupData*>(m_found) : m_registered)->dataListTemp();
}

// postEvent may be called from any thread and takes ownership of the event; customEvent emits the
// signal later on the document's thread.
void WorkgroupManagerDoc::emitUpdateTableFromOtherThread()
{
    QCoreApplication::postEvent(this, new QEvent(kUpdateTableEventType));
}

void WorkgroupManagerDoc::customEvent(QEvent* event)
{
    if (event->type() == kUpdateTableEventType) {
        emit signalUpdateTable();
    } else if (event->type() == kDeleteWMSessionType) {
        WMSession* session = static_cast<DeleteWMSession*>(event)->session.data();
        bool ours = false;
        {
            std::lock_guard<std::mutex> hold(m_mutex);
            // Whoever takes the session out of m_sessions deletes it, so a second event for the
            // same session erases nothing and deletes nothing. The delete waits until the mutex is
            // free.
            ours = session != nullptr && m_sessions.erase(session) != 0;
        }
        if (ours)
            delete session;
    } else if (event->type() == kFirmUpdateReplyEventType) {
        const u64 deviceId = static_cast<FirmUpdateReplyEvent*>(event)->deviceId;
        TFTPServer_Kovar* server = nullptr;
        {
            std::lock_guard<std::mutex> hold(m_mutex);
            const auto found = m_updateServers.find(deviceId);
            if (found != m_updateServers.end()) {
                server = found->second;
                m_updateServers.erase(found);
            }
            // The update ends with the last server: with two members updating, the first reply
            // leaves one entry and the second leaves none. A reply for an unknown device also gets
            // here and finishes if the map is empty.
            if (m_updateServers.empty())
                finishFirmwareUpdateLocked();
        }
        delete server;
    }
}

// Queries.

bool WorkgroupManagerDoc::isValidRegist(u64 deviceId, QString* error)
{
    std::lock_guard<std::mutex> hold(m_mutex);
    const WorkgroupMember* member = m_found->memberData(deviceId);
    ModelInfo* model = member == nullptr ? nullptr : m_catalogue->modelInfo(member->modelCode);
    // The model's check runs with the mutex held and receives this document, so it must not call
    // the queries that lock.
    return model != nullptr && model->isValidRegist(this, deviceId, error);
}

bool WorkgroupManagerDoc::isValidRegistNums(u64 deviceId)
{
    std::lock_guard<std::mutex> hold(m_mutex);
    const WorkgroupMember* member = m_found->memberData(deviceId);
    ModelInfo* model = member == nullptr ? nullptr : m_catalogue->modelInfo(member->modelCode);
    return model != nullptr && model->isValidRegistNums(this);
}

bool WorkgroupManagerDoc::isValidOverwrite(u64 foundId, u64 registeredId, QString* error)
{
    std::lock_guard<std::mutex> hold(m_mutex);
    const WorkgroupMember* member = m_found->memberData(foundId);
    ModelInfo* model = member == nullptr ? nullptr : m_catalogue->modelInfo(member->modelCode);
    return model != nullptr && model->isValidOverwrite(this, foundId, registeredId, error);
}

bool WorkgroupManagerDoc::assignMemberList(u64 deviceId, QList<WorkgroupMember*>& list)
{
    std::lock_guard<std::mutex> hold(m_mutex);
    const WorkgroupMember* member = m_registered->memberData(deviceId);
    ModelInfo* model = member == nullptr ? nullptr : m_catalogue->modelInfo(member->modelCode);
    return model != nullptr && model->assignMemberList(this, member->deviceRole, list);
}

bool WorkgroupManagerDoc::isModelType(u64 deviceId, u16 model, bool registered)
{
    std::lock_guard<std::mutex> hold(m_mutex);
    const WorkgroupMember* member =
        (registered ? m_registered : static_cast<WorkgroupData*>(m_found))->memberData(deviceId);
    return member != nullptr && member->modelCode == model;
}

bool WorkgroupManagerDoc::isManagedType(u64 deviceId, int stateMask, bool registered)
{
    std::lock_guard<std::mutex> hold(m_mutex);
    const WorkgroupMember* member =
        (registered ? m_registered : static_cast<WorkgroupData*>(m_found))->memberData(deviceId);
    // The mask is tested against the record's own state field, not the low bits of status; one
    // shared bit is enough.
    return member != nullptr && (member->state & static_cast<u32>(stateMask)) != 0;
}

bool WorkgroupManagerDoc::isIntercept(u64 deviceId, bool registered)
{
    std::lock_guard<std::mutex> hold(m_mutex);
    const WorkgroupMember* member =
        (registered ? m_registered : static_cast<WorkgroupData*>(m_found))->memberData(deviceId);
    // False only for a device of another workgroup with a remote or monitor session that is not
    // idle. There, a remote status of 3 gives false, while 0x8000 has state 0 and counts as idle.
    // An unknown device gives true.
    return member == nullptr || member->state != kMemberInOtherWorkgroup ||
           ((member->remoteSessionStatus & 7) == 0 && (member->monitorSessionStatus & 7) == 0);
}

bool WorkgroupManagerDoc::interceptionWorkgroupManagementSession(u64 deviceId, bool /*flag*/)
{
    std::lock_guard<std::mutex> hold(m_mutex);
    WorkgroupMember* member = m_registered->memberData(deviceId);
    // Only marks the member online; no session is started here.
    if (member != nullptr)
        member->online = 1;
    return member != nullptr;
}

bool WorkgroupManagerDoc::isWorkgroupMemberAllOnline()
{
    std::lock_guard<std::mutex> hold(m_mutex);
    const auto& members = m_registered->members();
    // An empty list counts as all online, whereas isManagementSessionOnline gives false for it.
    return std::all_of(members.begin(), members.end(), [](const WorkgroupMember* m) { return m->online != 0; });
}

bool WorkgroupManagerDoc::isManagementSessionOnline()
{
    std::lock_guard<std::mutex> hold(m_mutex);
    const auto& members = m_registered->members();
    return std::any_of(members.begin(), members.end(), [](const WorkgroupMember* m) { return m->session != nullptr; });
}

bool WorkgroupManagerDoc::isOnlineDAW(u16 role)
{
    std::lock_guard<std::mutex> hold(m_mutex);
    const u64 own = m_workgroupId;
    const auto& members = m_registered->members();
    return std::any_of(members.begin(), members.end(), [&](const WorkgroupMember* m) {
        // Goes by what the last heartbeat stored, state 3 under our workgroup id, and not by the
        // online field.
        return m->deviceRole == role && (m->status & 7) == 3 && m->workgroupId == own;
    });
}

bool WorkgroupManagerDoc::hasOtherManagedMember(QStringList* freeMembers, QStringList* busyMembers)
{
    std::lock_guard<std::mutex> hold(m_mutex);
    if (m_userWorkgroup == nullptr)
        return false;
    bool any = false;
    for (const WorkgroupMember* saved : m_userWorkgroup->members()) {
        const WorkgroupMember* found = m_found->memberData(saved->deviceId);
        if (found == nullptr || found->state != kMemberInOtherWorkgroup)
            continue;
        any = true;
        // State 3 in either kind of session makes the member busy. Names are appended to what the
        // caller's list holds, and a null list skips the name but not the result.
        const bool busy = (found->remoteSessionStatus & 7) == 3 || (found->monitorSessionStatus & 7) == 3;
        QStringList* into = busy ? busyMembers : freeMembers;
        if (into != nullptr)
            into->append(found->displayName);
    }
    return any;
}

bool WorkgroupManagerDoc::isRCSessionInARCInfo(u64 deviceId)
{
    std::lock_guard<std::mutex> hold(m_mutex);
    // Idle peers were left out when the list was filled, so a match means a session in a non-zero
    // state.
    return std::find(m_activeRemotePeers.begin(), m_activeRemotePeers.end(), deviceId) != m_activeRemotePeers.end();
}

bool WorkgroupManagerDoc::getDeviceRoleFromDeviceID(u64 deviceId, u16* role)
{
    std::lock_guard<std::mutex> hold(m_mutex);
    const WorkgroupMember* member = m_registered->memberData(deviceId);
    // The role is written only for a registered member, so the caller's value survives a false
    // result.
    if (member != nullptr && role != nullptr)
        *role = member->deviceRole;
    return member != nullptr;
}

bool WorkgroupManagerDoc::isRegistered(u64 deviceId, WorkgroupMember** member)
{
    std::lock_guard<std::mutex> hold(m_mutex);
    WorkgroupMember* registered = m_registered->memberData(deviceId);
    if (member != nullptr)
        *member = registered;
    return registered != nullptr;
}

bool WorkgroupManagerDoc::isReplaceOfRegisteredMembers(u64 a, u64 b)
{
    std::lock_guard<std::mutex> hold(m_mutex);
    return m_registered->memberData(a) != nullptr && m_registered->memberData(b) != nullptr;
}

bool WorkgroupManagerDoc::isInAutoRegistList(u64 deviceId)
{
    std::lock_guard<std::mutex> hold(m_mutex);
    return std::find(m_autoRegistList.begin(), m_autoRegistList.end(), deviceId) != m_autoRegistList.end();
}

// Raised here for a registered member; updateRegList lowers it once the device reports state 3,
// and expiry clears it too.
void WorkgroupManagerDoc::setConnectingRemote(u64 deviceId, bool connecting)
{
    std::lock_guard<std::mutex> hold(m_mutex);
    if (WorkgroupMember* member = m_registered->memberData(deviceId))
        member->connectingRemote = connecting ? 1 : 0;
}

void WorkgroupManagerDoc::setConnectingMonitor(u64 deviceId, bool connecting)
{
    std::lock_guard<std::mutex> hold(m_mutex);
    if (WorkgroupMember* member = m_registered->memberData(deviceId))
        member->connectingMonitor = connecting ? 1 : 0;
}
