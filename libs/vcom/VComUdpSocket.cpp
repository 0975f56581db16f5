/*
 * Sends and receives datagrams through one socket of the wrapped socket layer. A datagram is
 * copied into the object's own buffer and handed on by offer; its outcome comes back through
 * runCallbackSub, which turns event records into calls on the owner's callback. m_sendPending ties
 * the two halves together: offer sets it and deliverSent clears it, and send refuses new data in
 * between. Sending and receiving need the open state, so listen has to come first.
 */
#include "vcom/VComUdpSocket.h"

#include "vcom/VComSocketMapper.h"
#include "vcom/VComSupport.h"
#include "vsock/vsock_wrapped.h"

#include <cstring>

namespace VCOM {

VComUdpSocket::VComUdpSocket()
    : VComAbstractSocket(0), m_source(), m_sourcePort(0), m_pSendBuff(kDatagramSize, "VComAbstractSocket::m_pSendBuff")
{
}

VComUdpSocket::~VComUdpSocket()
{
    // Called here because m_pSendBuff and the other members of this class still exist; by the time
    // the base destructor runs they are gone.
    closeForDestruction();
}

u32 VComUdpSocket::listen(const VComSocketAddress& local, u16 port)
{
    if (m_state != STATE_IDLE)
        return VCOM_E_STATE;
    // The mode belongs to one opening of the socket: after a new listen, receiveAtOnce has to be
    // called again.
    m_receiveAtOnce = false;
    return openBoundSocket(VSOCK_TYPE_UDP, local, port);
}

u32 VComUdpSocket::sendTo(const VComSocketAddress& address, u16 port)
{
    if (m_state != STATE_OPEN)
        return VCOM_E_STATE;
    // Address and port change under one lock, and offer reads them under the same lock, so a
    // datagram never gets the address of one call and the port of another.
    VComLock lock(*this);
    m_destination = address;
    m_destinationPort = port;
    return 0;
}

u32 VComUdpSocket::send(const u8* data, u32 length, u32& sent)
{
    sent = 0;
    if (data == nullptr || length == 0)
        return VCOM_E_PARAM;
    if (m_pSendBuff.data() == nullptr)
        return VCOM_E_SOCKET;
    if (m_state != STATE_OPEN)
        return VCOM_E_STATE;
    // While a datagram is pending the buffer may still be read, so copying now would overwrite it.
    // A length of 1472 passes, 1473 does not.
    if (m_sendPending || length > kDatagramSize)
        return VCOM_E_SENDFULL;
    std::memcpy(m_pSendBuff.data(), data, length);
    // Counts the bytes copied into the buffer, not those that left: it stays at length even when
    // offer fails.
    sent = length;
    return offer(length);
}

u32 VComUdpSocket::offer(u32 length)
{
    VSOCK_ENDPOINT to{};
    {
        // The lock covers only the copying of the destination and the send bookkeeping; it is
        // released before the socket layer is called.
        VComLock lock(*this);
        m_destination.get(to.addr);
        to.port = m_destinationPort;
        m_pSendCursor = m_pSendBuff.data();
        m_sendRemaining = length;
    }
    const s32 code =
        m_sendAtOnce
            ? vsock_wrappedSocketSendUdpAtOnce(getSocketId(), m_pSendBuff.data(), static_cast<int>(length), &to)
            : vsock_wrappedSocketSendUdp(getSocketId(), m_pSendBuff.data(), static_cast<int>(length), &to, -1);
    if (code == VSOCK_E_PENDING) {
        m_sendPending = true;
        return VCOM_PENDING;
    }
    // Taken during the call. If 1000 of 1472 bytes went, m_sendPending blocks the next send until
    // deliverSent has dealt with the rest; a full count leaves the flag as it was.
    if (code >= 0) {
        if (static_cast<u32>(code) < length)
            m_sendPending = true;
        onSent(code);
        return 0;
    }
    onSent(code);
    return errorOccurred(SOCK_ERR_SEND, code);
}

u32 VComUdpSocket::receiveAtOnce()
{
    if (m_state != STATE_OPEN)
        return VCOM_E_STATE;
    const s32 code = vsock_wrappedSocketSetUdpReceiveAtOnce(getSocketId());
    if (code != VSOCK_OK)
        return errorOccurred(SOCK_ERR_CREATE, code);
    // Set only after the layer has agreed, since receive and receiveDescriptor choose their calls
    // by this flag.
    m_receiveAtOnce = true;
    return 0;
}

int VComUdpSocket::receiveDescriptor() const
{
    return m_receiveAtOnce && m_state == STATE_OPEN ? vsock_wrappedSocketUdpDescriptor(getSocketId()) : -1;
}

u32 VComUdpSocket::receive(u8* buffer, u32 size, u32& got)
{
    if (m_state != STATE_OPEN)
        return VCOM_E_STATE;
    // Cleared before reading, so that after an empty or failed receive receiveFrom does not give
    // the sender of an older datagram.
    m_source.initialize();
    m_sourcePort = 0;
    got = 0;
    VSOCK_ENDPOINT from{};
    const s32 code = m_receiveAtOnce ? vsock_wrappedSocketRecvUdpAtOnce(getSocketId(), buffer, size, &from)
                                     : vsock_wrappedSocketRecvUdp(getSocketId(), buffer, size, &from);
    if (code > 0) {
        got = static_cast<u32>(code);
        m_source.set(from.addr);
        m_sourcePort = from.port;
        return 0;
    }
    // Both cases look the same to the caller: success with got 0 and no sender.
    if (code == 0 || code == VSOCK_E_NODATA)
        return 0;
    return errorOccurred(SOCK_ERR_RECEIVE_UDP, code);
}

u32 VComUdpSocket::receiveFrom(VComSocketAddress& address, u16& port)
{
    address = m_source;
    port = m_sourcePort;
    return 0;
}

u32 VComUdpSocket::getRemainSendBuff() const
{
    return m_sendPending || m_pSendBuff.data() == nullptr ? 0 : kDatagramSize;
}

u32 VComUdpSocket::onDisconnected(int)
{
    // A datagram socket is closed by its destructor.
    return 0;
}

u32 VComUdpSocket::runCallbackSub(IVComCallback& callback, s8 session, VComSocketCallbackParam& record)
{
    // When deliverReceived reports the connection closed or failed, the record ends there and its
    // sent event is not delivered.
    if ((record.events & VCOM_EVENT_RECEIVED) && !deliverReceived(callback, session, record.receiveResult))
        return 0;
    if (record.events & VCOM_EVENT_SENT)
        deliverSent(callback, session, record.sendResult);
    return 0;
}

bool VComUdpSocket::deliverReceived(IVComCallback& callback, s8 session, s32 result)
{
    if (result > 0 || result == VSOCK_E_PENDING) {
        callback.onReceived(m_userId, session);
        return true;
    }
    if (result == 0) {
        deliverPeerClosed(callback, session);
        return false;
    }
    if (result == VSOCK_E_NORES) {
        // The layer's queue overflowed and dropped a datagram; what is queued is still there.
        VComDebugOutput("[%d][%d]OnReceive - [errCode = Buffer OverRun]\n", m_userId, session);
        // Two calls on purpose: the loss is reported first, then onReceived prompts the owner to
        // take what is still queued.
        callback.onCommunicationFailed(m_userId, session, COMM_ERROR_OVERRUN);
        callback.onReceived(m_userId, session);
        return true;
    }
    deliverReceiveFailure(callback, session, result);
    return false;
}

void VComUdpSocket::deliverSent(IVComCallback& callback, s8 session, s32 result)
{
    if (result > 0 || result == VSOCK_E_PENDING) {
        const u8* cursor = nullptr;
        // With bytes left, m_sendPending stays set and onSent waits until nothing remains.
        const u32 remaining = sendRemaining(&cursor);
        if (remaining > 0) {
            (void)offer(remaining); // a failed send is latched through onSent and reaches the owner
            return;
        }
        // Cleared before the callback, so that the owner can call send again from within onSent.
        m_sendPending = false;
        callback.onSent(m_userId, session);
        return;
    }
    // The datagram is over, failed: the next one may go.
    m_sendPending = false;
    if (result == VSOCK_E_TIMEOUT) {
        VComDebugOutput("[%d][%d]OnCommunicationFailed - [errCode = VSOCK_E_TIMEOUT]\n", m_userId, session);
        callback.onCommunicationFailed(m_userId, session, COMM_ERROR_TIMEOUT);
    } else {
        VComDebugOutput("[%d][%d]OnCommunicationFailed - [errCode = 0x%08X]\n", m_userId, session, result);
        callback.onCommunicationFailed(m_userId, session, COMM_ERROR_SEND);
    }
}

} // namespace VCOM
