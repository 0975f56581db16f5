/*
 * Opens an outgoing TCP connection: create a layer socket, register it with the mapper, then post
 * the connect. Success, at once or later, goes through onConnected, which only latches an event
 * for a later runCallback to deliver.
 */
#include "vcom/VComTcpClientSocket.h"

#include "vcom/VComSocketMapper.h"
#include "vsock/vsock_wrapped.h"

namespace VCOM {

VComTcpClientSocket::VComTcpClientSocket() : m_remote() {}

VComTcpClientSocket::~VComTcpClientSocket()
{
    (void)getSocketMapper()->removeSocket(*this); // a socket never registered is not in it
}

u32 VComTcpClientSocket::connect(const VComSocketAddress& local, const VComSocketAddress& remote, u16 port)
{
    if (m_state != STATE_IDLE)
        return VCOM_E_STATE;
    const s32 id = createLayerSocket(VSOCK_TYPE_TCP_CLIENT, local, 0);
    // Connecting from here on, even when the create failed: a second connect is refused until
    // stop or start.
    m_socketType = TYPE_TCP_CLIENT;
    m_state = STATE_CONNECTING;
    if (id < 0)
        return errorOccurred(SOCK_ERR_CREATE, id);
    // Registered before the connect is posted, because the mapper can route a completion only to a
    // socket it already holds.
    const u32 registered = registerSocket(id);
    if (registered != 0) {
        m_socketType = TYPE_NONE;
        m_state = STATE_IDLE;
        return registered;
    }
    // Kept in a member and filled before the call: onConnected copies the destination from it,
    // possibly after connect has returned.
    m_remote = VSOCK_ENDPOINT();
    m_remote.port = port;
    remote.get(m_remote.addr);
    const s32 code = vsock_wrappedSocketConnect(id, &m_remote, -1);
    if (code == VSOCK_E_PENDING)
        return VCOM_PENDING;
    if (code == VSOCK_OK) {
        // No completion is awaited here, so the connected event is latched by hand.
        onConnected(0);
        return 0;
    }
    return errorOccurred(SOCK_ERR_CONNECT, code);
}

u32 VComTcpClientSocket::onConnected(int result)
{
    latch([this, result](VComSocketCallbackParam& l) {
        // Tested ahead of the general failure so that a timeout keeps its own reason.
        if (result == VSOCK_E_TIMEOUT) {
            l.events |= VCOM_EVENT_CONNECTION_FAILED;
            l.connectionFailure = CONNECTION_ERROR_TIMEOUT;
        } else if (result < 0) {
            l.events |= VCOM_EVENT_CONNECTION_FAILED;
            l.connectionFailure = CONNECTION_ERROR_FAILED;
        } else {
            m_destination.set(m_remote.addr);
            m_destinationPort = m_remote.port;
            l.events |= VCOM_EVENT_CONNECTED;
        }
    });
    return 0;
}

} // namespace VCOM
