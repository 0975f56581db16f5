// The Kovar racks' firmware update through the workgroup document: one TFTP server per registered
// member, bound to the host's link-local address on the member's link (with its zone) and
// answering that member's address only, so the firmware and the server's uploads are offered to
// it alone; the start event to the owner; the request naming the server; the server dropped on
// the member's reply.
#include "workgroup/WorkgroupManagerDoc.h"

#include "workgroup/WMSession.h"
#include "workgroup/WorkgroupData.h"

#include "fwupdate/tftpkovar/TFTPServer_Kovar.h"

#include <QCoreApplication>
#include <QHostAddress>

namespace {

const char kNoDevice[] = "No Device";
const char kCannotUsePort[] = "Cannot use update port";
const char kInvalidFile[] = "Invalid file";

} // namespace

// Returns null when no adapter has this index. Index 0 matches none, even an adapter whose own
// index is 0; both callers then give up.
const NetworkAdapterInfo::AdapterData* WorkgroupManagerDoc::adapterOf(u32 interfaceIndex)
{
    const u32 count = m_adapters->getNumOfAdapter();
    for (u32 i = 0; i < count; ++i) {
        const NetworkAdapterInfo::AdapterData* adapter = m_adapters->getAdapterData(static_cast<int>(i));
        if (adapter != nullptr && interfaceIndex != 0 && adapter->interfaceIndex == interfaceIndex)
            return adapter;
    }
    return nullptr;
}

// Gives each registered member that has a session and no server yet an opened TFTP server. The
// first failure ends the loop with an error text, while servers entered before it stay in the map,
// so a later call passes those members over.
bool WorkgroupManagerDoc::openUpdateMetaFile(const QString& path, const QString& folder, const QString& packagePath,
                                             QString& error)
{
    std::lock_guard<std::mutex> hold(m_mutex);
    if (m_registered->count() == 0) {
        error = QString::fromLatin1(kNoDevice);
        return false;
    }
    int entered = 0;
    for (const WorkgroupMember* member : m_registered->members()) {
        if (member->session == nullptr || m_updateServers.count(member->deviceId) != 0)
            continue;
        const NetworkAdapterInfo::AdapterData* adapter = adapterOf(member->interfaceIndex);
        if (adapter == nullptr) {
            error = QString::fromLatin1(kCannotUsePort);
            return false;
        }
        // A link-local address is ambiguous on a host with several links, so the adapter's name is
        // set as its zone before the bind.
        QHostAddress local(adapter->linkLocalAddress);
        local.setScopeId(QString::fromStdString(adapter->name));
        // Owned here until it is bound and opened, so an early return destroys it and only a ready
        // server is released into the map.
        auto server = std::make_unique<TFTPServer_Kovar>(this);
        if (!server->initSocket(local, member->interfaceIndex)) {
            error = QString::fromLatin1(kCannotUsePort);
            return false;
        }
        if (!server->open(path, QIODevice::ReadOnly, folder, packagePath)) {
            error = QString::fromLatin1(kInvalidFile);
            return false;
        }
        // The member's server answers that member only.
        server->setRack(QHostAddress(member->address));
        m_updateServers[member->deviceId] = server.release();
        ++entered;
    }
    // Zero means every member was skipped, for want of a session or because it already had a
    // server; the text is the same as for an empty list.
    if (entered == 0)
        error = QString::fromLatin1(kNoDevice);
    return entered != 0;
}

// Null when the member has no server. The lock covers the lookup only, not the caller's later use
// of the pointer.
TFTPServer_Kovar* WorkgroupManagerDoc::updateServer(u64 deviceId)
{
    std::lock_guard<std::mutex> hold(m_mutex);
    const auto found = m_updateServers.find(deviceId);
    return found == m_updateServers.end() ? nullptr : found->second;
}

void WorkgroupManagerDoc::firmwareUpdateStartReq(u64 /*ignored*/, QObject* receiver)
{
    std::lock_guard<std::mutex> hold(m_mutex);
    m_firmwareUpdateReceiver = receiver;
    m_closingRemote = false;
    m_closingMonitor = false;
    // postEvent only queues the event and Qt takes ownership of it, so the receiver's handler does
    // not run inside this call, which holds the mutex.
    if (receiver != nullptr)
        QCoreApplication::postEvent(receiver, new QEvent(kFirmwareUpdateStartEventType));
}

// True only when the event was queued: the start is held back while either closing flag is set,
// and without a receiver.
bool WorkgroupManagerDoc::postFirmwareUpdateStart()
{
    std::lock_guard<std::mutex> hold(m_mutex);
    if (m_closingRemote || m_closingMonitor || m_firmwareUpdateReceiver == nullptr)
        return false;
    QCoreApplication::postEvent(m_firmwareUpdateReceiver, new QEvent(kFirmwareUpdateStartEventType));
    return true;
}

// The caller holds m_mutex. Run after each write of a closing flag, so the start goes out once
// both are clear: with both set, clearing the remote flag posts nothing and clearing the monitor
// flag then posts. The receiver stays set, so writing false again posts another start.
void WorkgroupManagerDoc::postStartLocked()
{
    if (!m_closingRemote && !m_closingMonitor && m_firmwareUpdateReceiver != nullptr)
        QCoreApplication::postEvent(m_firmwareUpdateReceiver, new QEvent(kFirmwareUpdateStartEventType));
}

void WorkgroupManagerDoc::setClosingRemoteSession(bool closing)
{
    std::lock_guard<std::mutex> hold(m_mutex);
    m_closingRemote = closing;
    postStartLocked();
}

void WorkgroupManagerDoc::setClosingMonitorSession(bool closing)
{
    std::lock_guard<std::mutex> hold(m_mutex);
    m_closingMonitor = closing;
    postStartLocked();
}

bool WorkgroupManagerDoc::sendFirmUpdateReq(u64 deviceId, const char* fileName, QObject* receiver)
{
    // Held through the session's call below, so that call must not lock this mutex again on the
    // same thread: std::mutex is not recursive.
    std::lock_guard<std::mutex> hold(m_mutex);
    WorkgroupMember* member = sessionMemberLocked(deviceId);
    if (member == nullptr)
        return false;
    const auto server = m_updateServers.find(deviceId);
    if (server == m_updateServers.end() || server->second == nullptr)
        return false;
    const NetworkAdapterInfo::AdapterData* adapter = adapterOf(member->interfaceIndex);
    if (adapter == nullptr)
        return false;
    // A request the session took is started even when the rack never hears it: that ends like an
    // unanswered one, in the session's status-poll cancel. One it refused (no file name) started nothing.
    return member->session->sendFirmUpdateReq(fileName, server->second->port(), receiver, adapter->linkLocalAddress);
}

void WorkgroupManagerDoc::slotFirmwareUpdateFinished()
{
    std::lock_guard<std::mutex> hold(m_mutex);
    finishFirmwareUpdateLocked();
}

// The caller holds m_mutex. With the receiver null, later changes of the closing flags post no
// start until firmwareUpdateStartReq names a receiver again.
void WorkgroupManagerDoc::finishFirmwareUpdateLocked()
{
    m_firmwareUpdateReceiver = nullptr;
    m_closingRemote = false;
    m_closingMonitor = false;
}

bool WorkgroupManagerDoc::isFirmwareUpdating()
{
    // Never blocks: while another thread holds the lists, the last answer stands.
    std::unique_lock<std::mutex> hold(m_mutex, std::try_to_lock);
    if (!hold.owns_lock())
        return m_lastFirmwareUpdating;
    bool updating = false;
    // Once one session reports an update, the short circuit leaves the remaining ones unasked.
    for (const WorkgroupMember* member : m_registered->members())
        updating = updating || (member->session != nullptr && member->session->isFirmUpdating());
    m_lastFirmwareUpdating = updating;
    return updating;
}

void WorkgroupManagerDoc::setInternalErrorFlag(u64 deviceId, u32 flags)
{
    setInternalErrorFlagAt(deviceId, flags, QTime::currentTime());
}

// Replaces the member's earlier entry, time and flags alike. Flags do not add up: 1 followed by 2
// leaves 2, and the period starts anew.
void WorkgroupManagerDoc::setInternalErrorFlagAt(u64 deviceId, u32 flags, const QTime& setAt)
{
    std::lock_guard<std::mutex> hold(m_mutex);
    m_internalErrors[deviceId] = ErrData{setAt, flags};
}

void WorkgroupManagerDoc::slotInteranlErrTimeOut()
{
    expireInternalErrors(QTime::currentTime());
}

void WorkgroupManagerDoc::expireInternalErrors(const QTime& now)
{
    std::lock_guard<std::mutex> hold(m_mutex);
    for (auto& entry : m_internalErrors) {
        // The comparison is strict, so an entry exactly kInternalErrorMs old keeps its flags.
        // Expiry clears the flags but leaves the entry in the map.
        if (entry.second.setAt.addMSecs(kInternalErrorMs) < now)
            entry.second.flags = 0;
    }
}

// Returns 0 both for an id never set and for one whose flags have expired, so callers cannot tell
// the two apart.
u32 WorkgroupManagerDoc::getInternalErrorFlag(u64 deviceId)
{
    std::lock_guard<std::mutex> hold(m_mutex);
    const auto found = m_internalErrors.find(deviceId);
    return found == m_internalErrors.end() ? 0 : found->second.flags;
}
