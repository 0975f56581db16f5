/*
 * Delivers lines to the sessions' child sockets: error replies, changed values, snapshot and
 * device status changes, and meter values. A line is first built in m_output, in the format and
 * encoding of the session that will get it, and sendOutput then hands it to that session's socket.
 * All these paths share m_output, so each line has to be sent before the next one is made. The
 * fan-out methods go on past a failing session and OR the results together.
 */
#include "scp/server/ScpServer.h"

#include "scp/server/ScpServerError.h"

namespace SCP {
namespace {

// Results of the fan-out to one session.
const u32 kNoChildSocket = 4;
const u32 kSendFailed = 6;

} // namespace

VCOM::IVCom* ScpServer::childSocket(u8 session) const
{
    // Sessions count from 0 here and from 1 at the socket. The limit keeps session + 1 within s8:
    // 126 becomes 127, the largest value that fits.
    if (m_socket == nullptr || session >= 127)
        return nullptr;
    return m_socket->getSession(static_cast<s8>(session + 1));
}

ScpServer::SendOutcome ScpServer::sendOutput(u8 session)
{
    VCOM::IVCom* child = childSocket(session);
    if (child == nullptr)
        return NO_SOCKET;
    const u32 length = m_output.size();
    // A line goes whole or not at all.
    if (child->getRemainSendBuff() < length)
        return NO_ROOM;
    u32 sent = 0;
    return klib_failed(child->send(m_output.data(), length, sent)) ? SEND_FAILED : SENT;
}

u32 ScpServer::sendError(u8 session, ScpFormat format, ScpEncoding encoding, ScpErrorId id)
{
    if (ScpServerError::makeError(format, encoding, m_output, id) != 0)
        return ScpServerStatus::SendFailed;
    const SendOutcome outcome = sendOutput(session);
    // A line dropped for lack of room in the send buffer still gives 0; only a missing socket or a
    // failed send is reported.
    return outcome == SENT || outcome == NO_ROOM ? 0 : ScpServerStatus::SendFailed;
}

// Sends the caller's own bytes and leaves m_output alone. Unlike sendError it reports a full send
// buffer, with the result 7.
u32 ScpServer::sendToClient(u8 session, const u8* bytes, u32 length)
{
    VCOM::IVCom* child = childSocket(session);
    if (child == nullptr)
        return ScpServerStatus::NoChildSocket;
    if (child->getRemainSendBuff() < length)
        return 7;
    u32 sent = 0;
    return klib_failed(child->send(bytes, length, sent)) ? ScpServerStatus::SendFailed : 0;
}

u32 ScpServer::onParameterChanged(u8 session, u32 index, u32 x, u32 y)
{
    // Without an owner callback the change is simply accepted.
    if (m_owner != nullptr)
        m_owner(m_taskId, session, index, x, y);
    return 0;
}

u32 ScpServer::notifyValue(u8 session, u32 index, u32 x, u32 y)
{
    const ScpSessionData& receiver = m_sessions[session];
    ScpServerNotification* notification = nullptr;
    u32 filled = 0;
    // The receiver's value type picks the kind: a normalized session gets "setn" with a ratio at
    // its own resolution, any other gets "set" with the value itself.
    if (receiver.getValueType() == SCP_VALUETYPE_NORMALIZED) {
        filled = m_notifySetn.set(*m_parameter, receiver, index, x, y);
        notification = &m_notifySetn;
    } else {
        filled = m_notifySet.set(*m_parameter, index, x, y);
        notification = &m_notifySet;
    }
    // A cell that cannot be read, or a line that cannot be made, is skipped with 0, so the result
    // speaks only of the socket.
    if (klib_failed(filled) ||
        notification->makeNotification(receiver.getScpFormat(), receiver.getEncoding(), m_output) != 0)
        return 0;
    switch (sendOutput(session)) {
    case NO_SOCKET:
        return kNoChildSocket;
    case SEND_FAILED:
        return kSendFailed;
    // Covers SENT and also NO_ROOM, where this session misses the change.
    default:
        return 0;
    }
}

u32 ScpServer::onFoundDirty(u8 origin, u32 index, u32 x, u32 y)
{
    u32 result = 0;
    for (u32 i = 0; i < m_sessionCount; ++i) {
        // The session that caused the change is not told of it: with three enabled sessions and
        // origin 1, sessions 0 and 2 get the line. An origin that is no session index excludes
        // nobody.
        if (i != origin && m_sessions[i].isEnabled())
            result |= notifyValue(static_cast<u8>(i), index, x, y);
    }
    return result;
}

u32 ScpServer::onFoundDirtyWithTarget(u8 target, u32 index, u32 x, u32 y)
{
    // A target out of range is ignored with 0. Unlike onFoundDirty, this path does not ask whether
    // the session is enabled.
    return target < m_sessionCount ? notifyValue(target, index, x, y) : 0;
}

u32 ScpServer::sendToEnabled(const ScpServerNotification& notification, u32 noSocket, u32 failed)
{
    u32 result = 0;
    for (u32 i = 0; i < m_sessionCount; ++i) {
        const ScpSessionData& receiver = m_sessions[i];
        // The line is made anew for each receiver, because format and encoding can differ between
        // sessions. A session whose line cannot be made is passed over without marking the result.
        if (!receiver.isEnabled() ||
            notification.makeNotification(receiver.getScpFormat(), receiver.getEncoding(), m_output) != 0)
            continue;
        const SendOutcome outcome = sendOutput(static_cast<u8>(i));
        if (outcome == NO_SOCKET)
            result |= noSocket;
        else if (outcome == SEND_FAILED)
            result |= failed;
    }
    return result;
}

u32 ScpServer::onSnapshotChanged(u32 index, SSChangeReason reason)
{
    // Other snapshot changes produce no line.
    if (reason != SS_CHANGED_CURRENT)
        return 0;
    ScpServerNotificationSSCURRENT notification;
    notification.set(index);
    return sendToEnabled(notification, kNoChildSocket, kSendFailed);
}

u32 ScpServer::onDeviceStatusChanged(const wchar_t* tag, const wchar_t* data)
{
    ScpServerNotificationDEVSTATUS notification;
    notification.set(tag, data);
    // With the same status for both cases, ORing over several sessions still gives exactly
    // DeliveryFailed.
    return sendToEnabled(notification, ScpServerStatus::DeliveryFailed, ScpServerStatus::DeliveryFailed);
}

u32 ScpServer::onTimer()
{
    for (u32 i = 0; i < m_sessionCount; ++i) {
        if (m_sessions[i].isKeepAliveTimeout()) {
            // The session stops when the socket reports the disconnection. Should the disconnect
            // fail, the session stays timed out and the next timer tries again.
            VCOM::IVCom* child = childSocket(static_cast<u8>(i));
            if (child != nullptr)
                (void)child->disconnect();
        }
        (void)checkMeter(static_cast<u8>(i)); // the timer goes on to the next session either way
    }
    return 0;
}

u32 ScpServer::checkMeter(u8 session)
{
    if (session >= m_sessionCount)
        return ScpServerStatus::DeliveryFailed;
    ScpSessionData& receiver = m_sessions[session];
    u32 result = 0;
    u32 index = 0;
    u32 interval = 0;
    bool due = false;
    // Starts the walk over this session's meter entries afresh, before the loop pops them one by
    // one.
    receiver.resetMeterStatusIterator();
    while (receiver.popMeterStatus(index, interval, due) == 0) {
        // An entry that is not due, cannot be read or does not fit is skipped, and the loop goes
        // on with the next one.
        if (!due || klib_failed(m_notifyMtr.set(*m_meter, index)) ||
            m_notifyMtr.makeNotification(receiver.getScpFormat(), receiver.getEncoding(), m_output) != 0)
            continue;
        const SendOutcome outcome = sendOutput(session);
        // NO_ROOM is not counted as a failure; that meter line is dropped.
        if (outcome == NO_SOCKET || outcome == SEND_FAILED)
            result = ScpServerStatus::DeliveryFailed;
    }
    return result;
}

} // namespace SCP
