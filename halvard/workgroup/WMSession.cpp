/*
 * Runs the request and reply exchange with one member device over its own TCP connection, as a
 * management session (protocol 0) or an interrupt session (protocol 1). createSession starts the
 * connection, customEvent receives its outcome and sends the first request, and each reply then
 * leads to the next step in analyze_wms or analyze_irs. Replies arrive on the transport's
 * receiving thread, while timeouts and the status timer run on the session's own thread. Atomic
 * flags tell a timeout whether its reply has come, m_mutex guards the firmware update state and
 * the receivers, and the document's mutex guards the member list.
 */
#include "workgroup/WMSession.h"

#include "workgroup/NetworkAdapterInfo.h"
#include "workgroup/WorkgroupData.h"
#include "workgroup/WorkgroupDocument.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace msg = WorkgroupMessages;

namespace {

// One limit for connect, disconnect and close replies; each wait starts when its request is sent.
constexpr int kReplyWaitMs = 5000;
constexpr int kInternalErrorMs = 4000;
// Atomic because setStatusPollInterval may be called on another thread than the one that starts
// the timer. Shared by all sessions.
std::atomic<int> statusPollMs{2000};
constexpr int kSilentPollsBeforeCancel = 4;
// Cancels a member may leave unanswered before its update counts as failed.
constexpr int kUnansweredCancelLimit = 5;
// The reply given for a member that can no longer answer: deleted, silent or gone.
constexpr u16 kReplyFailed = 1;

} // namespace

DeleteWMSession::DeleteWMSession(WMSession* target) : QEvent(kDeleteWMSessionType), session(target) {}

WMSession::WMSession(WorkgroupDocument* document, u64 deviceId, u16 modelCode, u16 operationVersion, int protocol)
    : m_document(document), m_deviceId(deviceId), m_operationVersion(operationVersion), m_protocol(protocol),
      m_thread(new EventLoopThread), m_modelCode(modelCode)
{
    // From here on posted events, queued calls and timers of this object run on m_thread. Qt moves
    // only objects without a parent, which is why none is passed to the base class.
    moveToThread(m_thread);
    m_thread->start(QThread::InheritPriority);
}

WMSession::~WMSession()
{
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        // Whoever waits for the update gets a failure reply instead of waiting for a session that
        // is gone.
        if (m_firmUpdating)
            firmUpdateReplied(kReplyFailed);
    }
    // The session's thread ends first: no slot or timer of this session runs after that.
    // The timer is deleted and forgotten on the session's thread, where a finished update's slot
    // may still be queued to delete it too.
    if (m_thread->isRunning() && QThread::currentThread() != m_thread) {
        // Blocks until the session's thread has worked through the calls queued before this one.
        // Some of those lock the document's mutex or m_mutex, so the caller must hold neither, and
        // a blocking call from the session's own thread would deadlock, hence the check above.
        QMetaObject::invokeMethod(
            this,
            [this] {
                delete m_statusTimer;
                m_statusTimer = nullptr;
            },
            Qt::BlockingQueuedConnection);
    }
    m_thread->quit();
    m_thread->join();
    // Stops the transport's threads: no frame reaches this session afterwards.
    delete m_transport;
    // Covers a timer that was created after the call above, or that remained because the call was
    // skipped.
    delete m_statusTimer;
    delete m_thread;
}

// Opens the connection to a member. A negative interfaceIndex picks the current adapter, and index
// 0 leaves the address without an interface. Link-local addresses need the interface name:
// "fe80::1" with an index whose name is "eth0" becomes "fe80::1%eth0". An unknown index gives an
// empty name, and the address then stays as it is.
bool WMSession::createSession(const QString& address, int port, int kind, int interfaceIndex)
{
    m_connecting = true;
    NetworkAdapterInfo* adapters = m_document == nullptr ? nullptr : m_document->adapterInfo();
    u32 index = static_cast<u32>(interfaceIndex);
    if (interfaceIndex < 0)
        index = adapters == nullptr ? 0 : adapters->getCurrentInterfaceIndex();
    QString host = address;
    if (index != 0 && adapters != nullptr) {
        const std::wstring name = adapters->getInterfaceName(index);
        if (!name.empty())
            host += QLatin1Char('%') + QString::fromStdWString(name);
    }
    // Checked before a transport is created, so a kind that customEvent could not dispatch never
    // connects.
    if (kind < kManagementSession || kind > kInitWorkgroupId)
        return false;
    m_transport = new TCPCommunication(this, kind);
    // Moved before init connects the finished signal, so slotFnished runs on the session's thread,
    // like the event handler that follows it.
    m_transport->moveToThread(m_thread);
    return m_transport->init(host, port);
}

void WMSession::customEvent(QEvent* event)
{
    if (event->type() != kSessionConnectEventType)
        return;
    // The kind is the one given to createSession, carried through the transport and back.
    const auto* outcome = static_cast<SessionConnectEvent*>(event);
    switch (outcome->kind) {
    case kManagementSession:
        slotTcpConnectStatusForManagementSession(outcome->connected);
        break;
    case kInterception:
        slotTcpConnectStatusForInterception(outcome->connected);
        break;
    case kIdentify:
        slotTcpConnectStatusForIdentify(outcome->connected);
        break;
    case kInitWorkgroupId:
        slotTcpConnectStatusForInitWorkgroupID(outcome->connected);
        break;
    default:
        break;
    }
    // Cleared for either outcome, after the handler has sent its first request or given the
    // session up.
    m_connecting = false;
}

void WMSession::retire()
{
    // One hold covers both calls, so no other holder of this mutex sees the state between them.
    // The session is only posted for deletion, since the caller is often one of its own slots. The
    // caller must not hold the mutex already, as std::mutex cannot be locked twice by one thread.
    std::lock_guard<std::mutex> hold(m_document->mutex());
    m_document->clearSessionPtr(m_deviceId);
    m_document->postDeleteWMSession(this);
}

void WMSession::deleteSession()
{
    retire();
}

void WMSession::removeMemberLocked()
{
    // Takes the document's mutex itself, so it must be called without it. That is the reverse of
    // sendWorkgroupIdWriteReqLocked, which expects the mutex to be held.
    std::lock_guard<std::mutex> hold(m_document->mutex());
    static_cast<void>(m_document->registeredList()->removeMember(m_deviceId));
}

void WMSession::cancelInterception()
{
    removeMemberLocked();
}

void WMSession::armOnce(int ms, void (WMSession::*slot)())
{
    // Requests are also sent from the receiving thread, which does not own this session's timers;
    // the queued call makes the timer on the session's thread. Nothing cancels it afterwards, so a
    // slot that waits for a reply must check its flag when it runs. With 0 ms this simply moves a
    // slot to the session's thread.
    QMetaObject::invokeMethod(
        this, [this, ms, slot] { QTimer::singleShot(ms, this, slot); }, Qt::QueuedConnection);
}

bool WMSession::send(const msg::Frame& frame)
{
    // For a frame that is not empty, true means only that a transport exists, since this addCmdQue
    // overload reports success even when nothing was queued.
    return m_transport != nullptr && m_transport->addCmdQue(frame);
}

void WMSession::slotTcpConnectStatusForManagementSession(bool connected)
{
    if (!connected) {
        retire();
        return;
    }
    u16 role = 0;
    {
        // The role is copied out because the member pointer may be used only while the mutex is
        // held; the lock ends before sending, which takes it no further.
        std::lock_guard<std::mutex> hold(m_document->mutex());
        const WorkgroupMember* member = m_document->registeredList()->memberData(m_deviceId);
        if (member == nullptr)
            return;
        role = member->deviceRole;
    }
    static_cast<void>(sendManagementSessionConnectReq(m_document->workgroupId(), m_operationVersion, role));
    m_waitingConnectReply = true;
    armOnce(kReplyWaitMs, &WMSession::slotConnectTimeout);
}

// Shared start of the interrupt sessions. purpose is 0 for interception, 1 for identify and 2 for
// resetting the workgroup id. Only a failed interception also takes the member off the registered
// list.
void WMSession::interruptConnected(bool connected, int purpose)
{
    if (!connected) {
        if (purpose == 0)
            removeMemberLocked();
        retire();
        return;
    }
    static_cast<void>(sendInterruptSessionConnectReq(m_document->workgroupId(), purpose));
    m_waitingConnectReply = true;
    armOnce(kReplyWaitMs, &WMSession::slotConnectTimeout);
}

void WMSession::slotTcpConnectStatusForInterception(bool connected)
{
    interruptConnected(connected, 0);
}

void WMSession::slotTcpConnectStatusForIdentify(bool connected)
{
    interruptConnected(connected, 1);
}

void WMSession::slotTcpConnectStatusForInitWorkgroupID(bool connected)
{
    interruptConnected(connected, 2);
}

void WMSession::analyze(TCPThreadRx* /*receiver*/, unsigned char* frame, int length)
{
    static_cast<void>(analyzeFrame(frame, length));
}

bool WMSession::analyzeFrame(const unsigned char* frame, int length)
{
    // Runs on the receiving thread. The result is false when the document is missing or inactive,
    // the protocol is neither 0 nor 1, or the frame is no session frame; a session frame of an
    // unknown kind is ignored but still gives true.
    if (m_document == nullptr || !m_document->isActive() || length < 0)
        return false;
    if (m_protocol != 0 && m_protocol != 1)
        return false;
    msg::Reply reply;
    const msg::ReplyKind kind = msg::decodeReply(frame, static_cast<size_t>(length), reply);
    if (kind == msg::ReplyKind::NotSession)
        return false;
    if (kind == msg::ReplyKind::Known) {
        if (m_protocol == 0)
            analyze_wms(reply);
        else
            analyze_irs(reply);
    }
    return true;
}

void WMSession::streamEnded(TCPThreadRx* /*receiver*/)
{
    if (m_document == nullptr || !m_document->isActive())
        return;
    {
        // This lock ends with its block, so the session's mutex is free before the document's is
        // taken below.
        std::lock_guard<std::mutex> hold(m_mutex);
        if (!m_firmUpdating)
            return; // outside an update the heartbeats' expiry closes the session
        // The status timer belongs to the session's thread, while this runs on the receiving one,
        // so its deletion is queued.
        armOnce(0, &WMSession::slotFirmUpdateFininshed);
        firmUpdateReplied(kReplyFailed);
    }
    // An interrupt session ends by its own waits.
    if (m_protocol != 0)
        return;
    // A management session without its stream manages nothing: the member is left without one,
    // so that it gets a new one when it asks for management again (a rack back from a power
    // glitch, with workgroup id 0, does so with its next heartbeat).
    std::lock_guard<std::mutex> hold(m_document->mutex());
    WorkgroupMember* member = m_document->registeredList()->memberData(m_deviceId);
    // The member may have another session by now; that one must stay registered.
    if (member != nullptr && member->session == this) {
        member->session = nullptr;
        member->online = 0;
    }
    m_document->postDeleteWMSession(this);
}

void WMSession::analyze_wms(const msg::Reply& reply)
{
    const u64 own = m_document->workgroupId();
    // Joins class and command into one number: class 3 with command 5 gives 3 * 256 + 5 = 773,
    // which is 0x305.
    const int code = reply.messageClass * 256 + reply.command;
    switch (code) {
    case 0x101: // management session connect reply
        m_waitingConnectReply = false;
        if (!isProtocolNoError(reply.status)) {
            std::lock_guard<std::mutex> hold(m_document->mutex());
            m_document->failedToCreateManagementSession(m_deviceId);
        } else {
            // An accepted connection is followed at once by writing the host's workgroup id to the
            // member.
            static_cast<void>(sendWorkgroupIdWriteReq(own));
        }
        break;
    case 0x103: // management session disconnect reply
        if (isProtocolNoError(reply.status)) {
            std::lock_guard<std::mutex> hold(m_document->mutex());
            m_document->failedToCreateManagementSession(m_deviceId);
        }
        break;
    case 0x10A: // remote control session standby cancel
        m_document->setConnectingRemote(reply.id, false);
        break;
    case 0x10E: // remote control session close reply
        if (isProtocolNoError(reply.status)) {
            std::lock_guard<std::mutex> hold(m_document->mutex());
            if (WorkgroupMember* member = m_document->registeredList()->memberData(m_deviceId))
                member->remoteControlled = 0;
        }
        // Done whatever the status says, so a refused close does not leave the document marked as
        // closing.
        m_document->setClosingRemoteSession(false);
        m_waitingConnectReply = false;
        // Makes the pending slotRemoteControlSessionCloseReqTimeout return without doing anything.
        m_waitingDisconnectReply = false;
        break;
    case 0x111: // workgroup member leave notification
    {
        std::lock_guard<std::mutex> hold(m_document->mutex());
        if (WorkgroupMember* member = m_document->registeredList()->memberData(m_deviceId))
            member->leaveNotified = 1;
        // The mutex is already held here, so the variant that locks it itself would deadlock. Id 0
        // is also recorded as the member's workgroup id.
        static_cast<void>(sendWorkgroupIdWriteReqLocked(0));
    }
        // Sent after the id write, because frames leave in the order they are queued and the id
        // has to go out while the session still stands.
        static_cast<void>(sendManagementSessionDisconnectReq(own));
        break;
    case 0x202: // disconnect request of a member: this session's member only
        if (reply.id == m_deviceId) {
            std::lock_guard<std::mutex> hold(m_document->mutex());
            if (WorkgroupMember* member = m_document->registeredList()->memberData(reply.id))
                member->disconnectRequested = 1;
        }
        break;
    case 0x301: // firmware update status
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        // Every status starts the count again, so only an unbroken run of silent polls leads to a
        // cancel.
        m_statusTimeouts = 0;
        // Posted rather than called, because the receiver lives on another thread than this one
        // may be. Holding m_mutex keeps clearFirmUpdateReceiver from returning between the check
        // and the post.
        if (m_firmUpdateReceiver != nullptr)
            QCoreApplication::postEvent(m_firmUpdateReceiver, new FirmUpdateStatusEvent(reply, m_deviceId));
        break;
    }
    case 0x303: // firmware update reply
    {
        // Queues the deletion of the status timer, which must happen on the session's thread.
        armOnce(0, &WMSession::slotFirmUpdateFininshed);
        std::lock_guard<std::mutex> hold(m_mutex);
        firmUpdateReplied(reply.status);
        break;
    }
    case 0x305: // hardware setup reply
    // Both replies go to the one receiver recorded by the latest setup or version request.
    case 0x307: // firmware version reply
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        if (m_hardwareSetupReceiver != nullptr)
            QCoreApplication::postEvent(m_hardwareSetupReceiver,
                                        new HardwareSetupReplyEvent(reply.status, QString::fromLatin1(reply.text)));
        break;
    }
    case 0x308: // internal error notification: this session's member only
        if (reply.id == m_deviceId) {
            m_document->setInternalErrorFlag(reply.id, reply.errorFlags);
            // Each notification starts a wait of its own, and each wait ends in the document's
            // handler.
            armOnce(kInternalErrorMs, &WMSession::slotInteranlErrTimeOut);
        }
        break;
    default:
        break;
    }
}

// With the session mutex held.
void WMSession::firmUpdateReplied(u16 reply)
{
    if (m_firmUpdateReceiver != nullptr)
        QCoreApplication::postEvent(m_firmUpdateReceiver, new FirmUpdateReplyEvent(reply, m_deviceId));
    // The document is told even when no receiver is registered or it has been cleared.
    QCoreApplication::postEvent(m_document, new FirmUpdateReplyEvent(reply, m_deviceId));
    // Later polls, the end of the stream and the destructor check this flag, so none of them
    // reports the same update again.
    m_firmUpdating = false;
}

// Handles the replies of an interrupt session, whose course depends on m_purpose. An interception
// first disconnects the member's management session (0x105), then its own interrupt session
// (0x103), and at last asks the document for a new management session (0x107). Identify and
// workgroup id reset send their one request and disconnect straight away.
void WMSession::analyze_irs(const msg::Reply& reply)
{
    const u64 own = m_document->workgroupId();
    const int code = reply.messageClass * 256 + reply.command;
    switch (code) {
    case 0x101:
        m_waitingConnectReply = false;
        if (!isProtocolNoError(reply.status)) {
            std::lock_guard<std::mutex> hold(m_document->mutex());
            m_document->failedToCreateManagementSession(m_deviceId);
        } else {
            static_cast<void>(sendWorkgroupIdWriteReq(own));
        }
        break;
    case 0x105: // interrupt session connect reply
        m_waitingConnectReply = false;
        if (!isProtocolNoError(reply.status)) {
            if (m_purpose == 0) {
                // A refused interception cannot win the member, so the member leaves the list and
                // the session ends.
                removeMemberLocked();
                retire();
            }
            break;
        }
        if (m_purpose == 0) {
            static_cast<void>(sendManagementSessionDisconnectReq(own));
        } else if (m_purpose == 1) {
            // The disconnect request is queued right behind the identify request; the session does
            // not wait for a reply in between.
            static_cast<void>(sendIdentifyReq(own, 1));
            static_cast<void>(sendInterruptSessionDisconnectReq(own));
        } else if (m_purpose == 2) {
            // Writing 0 instead of the own id is what resets the member's workgroup id, in its
            // record here as well as on the device.
            static_cast<void>(sendWorkgroupIdWriteReq(0));
            static_cast<void>(sendInterruptSessionDisconnectReq(own));
        }
        break;
    case 0x103: // management session disconnect reply
        // A refusal removes the member, but the interrupt session is still closed in an orderly
        // way.
        if (!isProtocolNoError(reply.status))
            removeMemberLocked();
        static_cast<void>(sendInterruptSessionDisconnectReq(own));
        m_waitingConnectReply = false;
        m_waitingDisconnectReply = false;
        break;
    case 0x107: // interrupt session disconnect reply
    {
        std::lock_guard<std::mutex> hold(m_document->mutex());
        // The old pointer is cleared before a new session is asked for, both under one hold of the
        // mutex, so this session is no longer registered when its successor is created.
        m_document->clearSessionPtr(m_deviceId);
        // Only a successful interception goes on to manage the member; after identify or reset the
        // session just ends.
        if (isProtocolNoError(reply.status) && m_purpose == 0) {
            if (WorkgroupMember* member = m_document->registeredList()->memberData(m_deviceId))
                member->reconnectCount = 0;
            m_document->createWorkgroupManagementSession(m_deviceId, nullptr);
        }
        m_document->postDeleteWMSession(this);
        m_waitingConnectReply = false;
        m_waitingDisconnectReply = false;
        break;
    }
    default:
        break;
    }
}

bool WMSession::sendKeepAlive(u64 workgroupId)
{
    // Interrupt sessions send no keep-alive and return false.
    return m_protocol == 0 && send(msg::keepAlive(workgroupId));
}

bool WMSession::sendManagementSessionConnectReq(u64 workgroupId, u16 operationVersion, u16 deviceRole)
{
    return send(msg::managementSessionConnectReq(workgroupId, operationVersion, deviceRole));
}

bool WMSession::sendManagementSessionDisconnectReq(u64 workgroupId)
{
    if (m_purpose == 0) {
        // Raised before the frame is sent, so that a quick reply on the receiving thread clears it
        // afterwards and not before.
        m_waitingDisconnectReply = true;
        armOnce(kReplyWaitMs, &WMSession::slotManageSessionDisconnectReqTimeout);
    }
    return send(msg::managementSessionDisconnectReq(workgroupId));
}

bool WMSession::sendInterruptSessionConnectReq(u64 workgroupId, int purpose)
{
    // The request does not carry the purpose; analyze_irs reads it when the reply comes, so it
    // must be set before sending.
    m_purpose = purpose;
    return send(msg::interruptSessionConnectReq(workgroupId));
}

bool WMSession::sendInterruptSessionDisconnectReq(u64 workgroupId)
{
    m_waitingDisconnectReply = true;
    armOnce(kReplyWaitMs, &WMSession::slotInterruptSessionDisconnectReqTimeout);
    return send(msg::interruptSessionDisconnectReq(workgroupId));
}

bool WMSession::sendWorkgroupIdWriteReq(u64 workgroupId)
{
    std::lock_guard<std::mutex> hold(m_document->mutex());
    return sendWorkgroupIdWriteReqLocked(workgroupId);
}

bool WMSession::sendWorkgroupIdWriteReqLocked(u64 workgroupId)
{
    // The caller holds the document's mutex. The record takes the new id without waiting for the
    // member to confirm it, and a member no longer in the list still gets the request.
    if (WorkgroupMember* member = m_document->registeredList()->memberData(m_deviceId))
        member->workgroupId = workgroupId;
    return send(msg::workgroupIdWriteReq(workgroupId));
}

bool WMSession::sendIdentifyReq(u64 workgroupId, u16 number)
{
    return send(msg::identifyReq(workgroupId, number));
}

bool WMSession::sendNicknameWriteReq(u64 id, const QString& nickname)
{
    return send(msg::nicknameWriteReq(id, nickname));
}

bool WMSession::sendRemoteControlSessionAcceptReq(u64 id1, u64 id2, u16 number1, u8 byteValue, u16 number2)
{
    // Remote control and monitor requests use the same builders and differ only in the class
    // constant.
    return send(msg::sessionAcceptReq(msg::kClassSession, id1, id2, number1, byteValue, number2));
}

bool WMSession::sendRemoteControlSessionStartReq(u64 id1, u64 id2, const u8* address16, u16 number1, u16 number2,
                                                 u16 number3)
{
    return send(msg::sessionStartReq(msg::kClassSession, id1, id2, address16, number1, number2, number3));
}

bool WMSession::sendRemoteControlSessionCloseReq(u64 id, u16 number)
{
    // Cleared by the close reply (0x10E); if it is still set after 5 s, the timeout ends the
    // document's closing state instead.
    m_waitingDisconnectReply = true;
    armOnce(kReplyWaitMs, &WMSession::slotRemoteControlSessionCloseReqTimeout);
    return send(msg::sessionCloseReq(msg::kClassSession, id, number));
}

bool WMSession::sendMonitorSessionAcceptReq(u64 id1, u64 id2, u16 number1, u8 byteValue, u16 number2)
{
    return send(msg::sessionAcceptReq(msg::kClassMonitor, id1, id2, number1, byteValue, number2));
}

bool WMSession::sendMonitorSessionStartReq(u64 id1, u64 id2, const u8* address16, u16 number1, u16 number2, u16 number3)
{
    return send(msg::sessionStartReq(msg::kClassMonitor, id1, id2, address16, number1, number2, number3));
}

bool WMSession::sendMonitorSessionCloseReq(u64 id, u16 number)
{
    armOnce(kReplyWaitMs, &WMSession::slotMonitorSessionCloseReqTimeout);
    return send(msg::sessionCloseReq(msg::kClassMonitor, id, number));
}

bool WMSession::sendFirmUpdateReq(const char* fileName, u16 port, QObject* receiver, const u8* hostAddress16)
{
    if (fileName == nullptr || m_document == nullptr || hostAddress16 == nullptr)
        return false;
    // Held until the request is queued: a reply handled on the receiving thread has to wait for
    // it, and so cannot clear m_firmUpdating before it has been set here.
    std::lock_guard<std::mutex> hold(m_mutex);
    m_firmUpdateReceiver = receiver;
    m_statusTimeouts = 0;
    // Starts the polling on the session's thread, which has to own the timer.
    armOnce(0, &WMSession::slotFirmUpdateStart);
    m_firmUpdating = true;
    return send(msg::firmUpdateReq(m_document->workgroupId(), hostAddress16, port, QByteArray(fileName)));
}

bool WMSession::sendFirmUpdateCancelReq()
{
    return m_document != nullptr && send(msg::firmUpdateCancelReq(m_document->workgroupId()));
}

bool WMSession::sendHardwareSetupReq(const QString& text, QObject* receiver, bool versionRequest)
{
    if (m_document == nullptr)
        return false;
    {
        // Recorded before sending, so the reply finds its receiver. A new request replaces the
        // receiver of an earlier one that is still unanswered.
        std::lock_guard<std::mutex> hold(m_mutex);
        m_hardwareSetupReceiver = receiver;
    }
    return send(msg::hardwareSetupReq(m_document->workgroupId(), text.toLatin1(), versionRequest));
}

bool WMSession::sendFirmVersionReq(u16 modelCode, QObject* receiver)
{
    if (m_document == nullptr)
        return false;
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        m_hardwareSetupReceiver = receiver;
    }
    // A version request is a hardware setup request whose text is built from the model list,
    // marked as a version request.
    return send(msg::hardwareSetupReq(m_document->workgroupId(),
                                      msg::firmVersionText(m_document->modelInfoList(), modelCode), true));
}

void WMSession::clearHardwareSetupReceiver(QObject* receiver)
{
    std::lock_guard<std::mutex> hold(m_mutex);
    // Another receiver may have registered since, and it keeps its place. Once this returns, no
    // further reply is posted to the given object, so it must be called before that object is
    // deleted.
    if (m_hardwareSetupReceiver == receiver)
        m_hardwareSetupReceiver = nullptr;
}

void WMSession::clearFirmUpdateReceiver(QObject* receiver)
{
    std::lock_guard<std::mutex> hold(m_mutex);
    // Only the reports to this receiver stop; the update itself goes on, and the document still
    // gets its reply.
    if (m_firmUpdateReceiver == receiver)
        m_firmUpdateReceiver = nullptr;
}

bool WMSession::rxMonitorSessionStandbyCancel(u16 status, u64 id)
{
    // The connecting mark is cleared whatever the status; the result only tells whether the status
    // was free of errors.
    m_document->setConnectingMonitor(id, false);
    return isProtocolNoError(status);
}

bool WMSession::rxRemoteControlSessionStandbyCancel(u16 status, u64 id)
{
    m_document->setConnectingRemote(id, false);
    return isProtocolNoError(status);
}

void WMSession::slotConnectTimeout()
{
    // Reads and clears the flag in one step: if the reply came first, this does nothing, and if
    // not, the wait is over for good.
    if (!m_waitingConnectReply.exchange(false))
        return;
    if (m_purpose == 0)
        removeMemberLocked();
    retire();
}

void WMSession::slotManageSessionDisconnectReqTimeout()
{
    if (!m_waitingDisconnectReply)
        return;
    // Silence is treated like a refused disconnect in analyze_irs: the member leaves the list, and
    // the interrupt session is closed next.
    removeMemberLocked();
    static_cast<void>(sendInterruptSessionDisconnectReq(m_document->workgroupId()));
    m_waitingConnectReply = false;
    m_waitingDisconnectReply = false;
}

void WMSession::slotInterruptSessionDisconnectReqTimeout()
{
    if (!m_waitingDisconnectReply)
        return;
    // Without a reply the session is given up from this side alone, so a silent member cannot keep
    // it alive.
    retire();
    m_waitingConnectReply = false;
    m_waitingDisconnectReply = false;
}

void WMSession::slotRemoteControlSessionCloseReqTimeout()
{
    if (!m_waitingDisconnectReply)
        return;
    // Does what the missing close reply would have done, so the document does not stay in its
    // closing state.
    m_document->setClosingRemoteSession(false);
    m_waitingConnectReply = false;
    m_waitingDisconnectReply = false;
}

void WMSession::slotMonitorSessionCloseReqTimeout() {}

void WMSession::slotInteranlErrTimeOut()
{
    m_document->slotInteranlErrTimeOut();
}

void WMSession::slotFirmUpdateStart()
{
    // Runs on the session's thread, so the timer belongs to it. A timer left from an earlier
    // update is used again, and start begins its interval anew.
    if (m_statusTimer == nullptr) {
        m_statusTimer = new QTimer(this);
        connect(m_statusTimer, &QTimer::timeout, this, &WMSession::slotFirmUpdateStatusTimeout);
    }
    m_statusTimer->start(statusPollMs.load());
}

bool WMSession::isFirmUpdating()
{
    std::lock_guard<std::mutex> hold(m_mutex);
    return m_firmUpdating;
}

void WMSession::setStatusPollInterval(int ms)
{
    // Takes effect when the next update starts; a timer already running keeps its interval.
    statusPollMs = ms;
}

void WMSession::slotFirmUpdateStatusTimeout()
{
    std::lock_guard<std::mutex> hold(m_mutex);
    // A poll may still arrive after the reply, before the queued deletion of the timer has run.
    if (!m_firmUpdating)
        return;
    // Holds the count before this poll, 0 on the first. At 2000 ms, polls 1 to 5 do nothing, polls
    // 6 to 10 each send a cancel, and poll 11, at 22 s, finds 10 > 4 + 5 and reports the update as
    // failed.
    const int silent = m_statusTimeouts++;
    if (silent > kSilentPollsBeforeCancel + kUnansweredCancelLimit) {
        // The member answered none of the cancels: it has stopped, and its update with it.
        armOnce(0, &WMSession::slotFirmUpdateFininshed);
        firmUpdateReplied(kReplyFailed);
        return;
    }
    // The sixth silent poll (12 s) and every one after it cancels.
    if (silent > kSilentPollsBeforeCancel)
        static_cast<void>(sendFirmUpdateCancelReq());
}

void WMSession::slotFirmUpdateFininshed()
{
    // Callers queue this slot, so the timer is never deleted inside its own timeout signal. It may
    // be queued twice, by a reply and by the end of the stream; the second run deletes a null
    // pointer, which does nothing.
    delete m_statusTimer;
    m_statusTimer = nullptr;
}
