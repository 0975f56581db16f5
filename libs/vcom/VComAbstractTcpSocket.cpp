/*
 * Pumps bytes between the owner's rings and the socket layer, one chunk at a time each way.
 * Outgoing bytes go from send into the ring, and requestSend moves a chunk to the layer; its
 * result is latched, and deliverSent offers the rest or starts the next chunk. Incoming bytes land
 * in the receive chunk, and deliverReceived copies them to the ring, tells the owner and only then
 * posts another receive. Results that come at once take the same latch as later completions, so
 * both are delivered by runCallbackSub.
 */
#include "vcom/VComAbstractTcpSocket.h"

#include "vcom/VComSupport.h"
#include "vsock/vsock_wrapped.h"

#include <algorithm>

namespace VCOM {

VComAbstractTcpSocket::VComAbstractTcpSocket()
    : VComAbstractSocket(kRingSize), m_pReceiveBuff(kChunkSize, "VComAbstractSocket::m_pReceiveBuff"),
      m_pSendBuff(kChunkSize, "VComAbstractSocket::m_pSendBuff")
{
}

VComAbstractTcpSocket::~VComAbstractTcpSocket()
{
    // Must run here: the two chunk buffers are members of this class and are gone before the base
    // destructor gets its turn.
    closeForDestruction();
}

u32 VComAbstractTcpSocket::receive(u8* buffer, u32 size, u32& got)
{
    got = 0;
    if (buffer == nullptr)
        return VCOM_E_PARAM;
    if (m_state != STATE_OPEN)
        return VCOM_E_STATE;
    if (size == 0 || m_receiveRing.size() == 0)
        return 0;
    m_receiveRing.read(buffer, size, &got);
    // Brings the owner one more onReceived. With 12000 bytes in the ring and reads of 5000, it
    // gets 5000, 5000 and 2000; the next call finds the ring empty, latches nothing and ends the
    // chain.
    latch([](VComSocketCallbackParam& l) { l.events |= VCOM_EVENT_RING_READ; });
    return VCOM_RECEIVED_MORE;
}

u32 VComAbstractTcpSocket::send(const u8* data, u32 length, u32& sent)
{
    sent = 0;
    if (data == nullptr || length == 0)
        return VCOM_E_PARAM;
    if (m_state != STATE_OPEN)
        return VCOM_E_STATE;
    const u32 count = std::min(length, m_sendRing.freeSpace());
    if (count > 0)
        (void)m_sendRing.write(data, count); // count is at most the free space: it fits
    sent = count;
    const u32 result = requestSend();
    // With 3000 bytes free, a send of 5000 queues 3000 and answers VCOM_E_SENDFULL. If all fits,
    // the status is that of requestSend, where VCOM_PENDING means the chunk is still on its way.
    return count == length ? result : VCOM_E_SENDFULL;
}

u32 VComAbstractTcpSocket::requestSend()
{
    if (m_pSendBuff.data() == nullptr)
        return VCOM_E_SOCKET;
    if (m_state != STATE_OPEN)
        return VCOM_E_STATE;
    // Goes on while the layer takes whole chunks at once: 15000 queued bytes leave as 10000 and
    // 5000. Both completions may merge into one latched event.
    while (!m_sendPending && m_sendRing.size() > 0) {
        u32 count = 0;
        m_sendRing.read(m_pSendBuff.data(), kChunkSize, &count);
        {
            // Set before the send, since the completion can arrive in the socket task before the
            // call returns and advances this cursor.
            VComLock lock(*this);
            m_pSendCursor = m_pSendBuff.data();
            m_sendRemaining = count;
        }
        const s32 code = vsock_wrappedSocketSendTcp(getSocketId(), m_pSendBuff.data(), static_cast<int>(count), -1);
        if (code == VSOCK_E_PENDING) {
            // Only the owner's thread touches this flag, so a completion that is already latched
            // cannot clear it before it is set; deliverSent does that later.
            m_sendPending = true;
            return VCOM_PENDING;
        }
        if (code < 0) {
            onSent(code);
            return errorOccurred(SOCK_ERR_SEND, code);
        }
        // The unsent rest still lies in m_pSendBuff. Marking it pending keeps the loop from
        // overwriting it with the next chunk until deliverSent has offered it again.
        if (static_cast<u32>(code) < count)
            m_sendPending = true;
        onSent(code);
    }
    return 0;
}

u32 VComAbstractTcpSocket::requestReceive()
{
    if (m_state != STATE_OPEN)
        return VCOM_E_STATE;
    const s32 code =
        vsock_wrappedSocketRecvTcp(getSocketId(), m_pReceiveBuff.data(), static_cast<int>(m_pReceiveBuff.size()), -1);
    // Includes 0, which deliverReceived treats as the peer having closed.
    if (code >= 0) {
        onReceived(code);
        return 0;
    }
    if (code == VSOCK_E_PENDING)
        return VCOM_PENDING;
    if (code == VSOCK_E_OBJ)
        onReceived(code);
    return errorOccurred(SOCK_ERR_RECEIVE_TCP, code);
}

u32 VComAbstractTcpSocket::onDisconnected(int)
{
    latch([](VComSocketCallbackParam& l) { l.events |= VCOM_EVENT_DISCONNECTED; });
    return 0;
}

u32 VComAbstractTcpSocket::runCallbackSub(IVComCallback& callback, s8 session, VComSocketCallbackParam& record)
{
    if (record.events & VCOM_EVENT_CONNECTED) {
        // Open before the callback, so the owner can already send from within onConnected.
        m_state = STATE_OPEN;
        VComDebugOutput("[%d][%d]OnConnected\n", m_userId, session);
        callback.onConnected(m_userId, session);
        (void)requestReceive(); // a lost socket is latched by requestReceive itself
    }
    if (record.events & VCOM_EVENT_CONNECTION_FAILED) {
        (void)runDisconnect(); // the owner is told below; a socket that stays open goes with the object
        VComDebugOutput("[%d][%d]OnConnectionFailed - [errCode = %d]\n", m_userId, session, record.connectionFailure);
        callback.onConnectionFailed(m_userId, session, static_cast<ConnectionError>(record.connectionFailure));
        return 0;
    }
    if (record.events & VCOM_EVENT_DISCONNECTED) {
        (void)runDisconnect(); // the owner is told below; a socket that stays open goes with the object
        VComDebugOutput("[%d][%d]OnDisconnected\n", m_userId, session);
        callback.onDisconnected(m_userId, session);
        return 0;
    }
    // False means the socket was closed during delivery, so the ring and send events of this
    // record no longer apply.
    if ((record.events & VCOM_EVENT_RECEIVED) && !deliverReceived(callback, session, record.receiveResult))
        return 0;
    if (record.events & VCOM_EVENT_RING_READ)
        callback.onReceived(m_userId, session);
    if (record.events & VCOM_EVENT_SENT)
        deliverSent(callback, session, record.sendResult);
    return 0;
}

bool VComAbstractTcpSocket::deliverReceived(IVComCallback& callback, s8 session, s32 result)
{
    if (result > 0 || result == VSOCK_E_PENDING) {
        // VSOCK_E_PENDING serves here as the mark for a chunk held back earlier, whose length is
        // in m_pendingReceive.
        const u32 count = result > 0 ? static_cast<u32>(result) : m_pendingReceive;
        if (count > m_receiveRing.freeSpace()) {
            // The chunk waits where it is until the owner has read enough; no new receive.
            m_pendingReceive = count;
            callback.onReceived(m_userId, session);
            // Latched again so that the next runCallback retries. With 8000 of 15000 bytes unread,
            // a chunk of 10000 waits until the owner has brought the ring down to 5000.
            onReceived(VSOCK_E_PENDING);
            return true;
        }
        (void)m_receiveRing.write(m_pReceiveBuff.data(), count); // fits: a chunk that does not waits above
        m_pendingReceive = 0;
        callback.onReceived(m_userId, session);
        (void)requestReceive(); // a lost socket is latched by requestReceive itself
        return true;
    }
    if (result == 0)
        deliverPeerClosed(callback, session);
    else
        deliverReceiveFailure(callback, session, result);
    return false;
}

bool VComAbstractTcpSocket::deliverSent(IVComCallback& callback, s8 session, s32 result)
{
    if (result > 0 || result == VSOCK_E_PENDING) {
        const u8* cursor = nullptr;
        if (sendRemaining(&cursor) > 0) {
            offerRemaining();
            return true;
        }
        // Cleared before the callback, so a send made inside onSent can start the next chunk
        // itself; the requestSend below then finds it pending and does nothing more.
        m_sendPending = false;
        callback.onSent(m_userId, session);
        (void)requestSend(); // a failed send is latched through onSent and reaches the owner
        return true;
    }
    if (result == 0) {
        // A connection that takes no bytes is over: closed like a disconnection, instead of a
        // send that stays pending for ever.
        (void)runDisconnect(); // a socket that stays open goes with the object
        VComDebugOutput("[%d][%d]OnDisconnected\n", m_userId, session);
        callback.onDisconnected(m_userId, session);
        return false;
    }
    if (result == VSOCK_E_OBJ) {
        VComDebugOutput("[%d][%d]OnDisconnected - [errCode = VSOCK_E_OBJ]\n", m_userId, session);
        callback.onDisconnected(m_userId, session);
    } else if (result == VSOCK_E_TIMEOUT) {
        VComDebugOutput("[%d][%d]OnCommunicationFailed - [errCode = VSOCK_E_TIMEOUT]\n", m_userId, session);
        callback.onCommunicationFailed(m_userId, session, COMM_ERROR_TIMEOUT);
    } else {
        VComDebugOutput("[%d][%d]OnCommunicationFailed - [errCode = 0x%08X]\n", m_userId, session, result);
        callback.onCommunicationFailed(m_userId, session, COMM_ERROR_SEND);
    }
    return true;
}

// Runs only after the previous send's completion was delivered, so the layer holds no other send.
// The owner hears onSent once the whole chunk has gone, not for each part.
void VComAbstractTcpSocket::offerRemaining()
{
    const u8* cursor = nullptr;
    const u32 remaining = sendRemaining(&cursor);
    const s32 code = vsock_wrappedSocketSendTcp(getSocketId(), cursor, static_cast<int>(remaining), -1);
    if (code == VSOCK_E_PENDING) {
        m_sendPending = true;
        return;
    }
    if (code >= 0 && static_cast<u32>(code) < remaining)
        m_sendPending = true;
    // Goes through the latch rather than straight on: if 6000 remaining bytes are taken at once,
    // the next deliverSent finds 0 left and moves to the next chunk.
    onSent(code);
}

} // namespace VCOM
