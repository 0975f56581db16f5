/*
 * Serves one connection that a listening socket has already accepted. startChild adopts the socket
 * id, registers the object with the mapper and latches a connected event; runCallbackChild later
 * takes the latch and delivers it under the session number given by the server.
 */
#include "vcom/VComTcpServerChildSocket.h"

#include "vcom/VComSocketMapper.h"
#include "KLIB/klib_status.h"

namespace VCOM {

VComTcpServerChildSocket::VComTcpServerChildSocket() {}

VComTcpServerChildSocket::~VComTcpServerChildSocket()
{
    (void)getSocketMapper()->removeSocket(*this); // a socket never registered is not in it
}

u32 VComTcpServerChildSocket::startChild(u32 userId, IVComWakeupFunction& wakeup, int socketId,
                                         const VComSocketAddress& peer, u16 port)
{
    setWakeup(&wakeup);
    if (m_state != STATE_IDLE)
        return VCOM_E_STATE;
    // The id comes before addSocket because the mapper finds a socket by the id it reports. If no
    // slot is free it goes back to -1, which the server reads as a free child.
    m_socketId.store(socketId);
    const u32 slot = getSocketMapper()->addSocket(*this);
    if (slot == KLIB_E_FAIL) {
        m_socketId.store(-1);
        return VCOM_E_NORES;
    }
    m_userId = userId;
    m_mapperSlot = static_cast<s32>(slot);
    m_socketType = TYPE_SERVER_CHILD;
    m_state = STATE_OPEN;
    // The connection already exists, so this event is made here instead of by a connect
    // completion.
    latch([this, &peer, port](VComSocketCallbackParam& l) {
        m_destination = peer;
        m_destinationPort = port;
        l.events |= VCOM_EVENT_CONNECTED;
    });
    return 0;
}

u32 VComTcpServerChildSocket::runCallbackChild(IVComCallback& callback, s8 session)
{
    if (m_mapperSlot < 0)
        return VCOM_E_STATE;
    VComSocketCallbackParam record = takeLatch();
    return runCallbackSub(callback, session, record);
}

} // namespace VCOM
