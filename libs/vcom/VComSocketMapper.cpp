/*
 * Keeps a table of registered socket objects and carries completions from the socket layer to the
 * object that reports the matching id. vsockCallback enters with an id and a record, and
 * runCallback finds the slot and picks the handler by the record's type. Adding, removing and
 * delivering share one lock, so they do not overlap.
 */
#include "vcom/VComSocketMapper.h"

#include "vcom/VComAbstractSocket.h"
#include "vcom/VComSupport.h"
#include "KLIB/klib_status.h"

namespace VCOM {

VComSocketMapper::VComSocketMapper() : m_sockets(), m_semaphore("SEM_SMAP")
{
    if (!m_semaphore.created())
        VComDebugOutput("VComSocketMapper::VComACreSem - failed.\n");
}

VComSocketMapper::~VComSocketMapper()
{
    for (VComAbstractSocket*& socket : m_sockets)
        socket = nullptr;
}

u32 VComSocketMapper::addSocket(VComAbstractSocket& socket)
{
    VComLock lock(*this);
    for (int i = 0; i < kSlotCount; ++i) {
        if (m_sockets[i] == nullptr) {
            m_sockets[i] = &socket;
            // Slot 0 is a valid answer, so callers compare with KLIB_E_FAIL and not with zero.
            return static_cast<u32>(i);
        }
    }
    return KLIB_E_FAIL;
}

u32 VComSocketMapper::deleteSocket(int socketId)
{
    VComLock lock(*this);
    const int slot = SocketIdToHandle(socketId);
    if (slot < 0)
        return KLIB_E_FAIL;
    m_sockets[slot] = nullptr;
    return 0;
}

u32 VComSocketMapper::removeSocket(const VComAbstractSocket& socket)
{
    VComLock lock(*this);
    for (VComAbstractSocket*& slot : m_sockets) {
        if (slot == &socket) {
            slot = nullptr;
            return 0;
        }
    }
    return KLIB_E_FAIL;
}

// The index is only good while the slots stand still, so deleteSocket and runCallback hold the
// lock from this lookup until they have used it.
int VComSocketMapper::SocketIdToHandle(int socketId) const
{
    for (int i = 0; i < kSlotCount; ++i) {
        if (m_sockets[i] != nullptr && m_sockets[i]->getSocketId() == socketId)
            return i;
    }
    return -1;
}

u32 VComSocketMapper::runCallback(int socketId, const netc_sock_cb_prm& record)
{
    // Held until the handler returns: removeSocket needs the same lock, so a socket cannot leave
    // its slot in the middle of a delivery.
    VComLock lock(*this);
    const int slot = SocketIdToHandle(socketId);
    if (slot < 0)
        return KLIB_E_FAIL;
    VComAbstractSocket& socket = *m_sockets[slot];
    switch (record.type) {
    case VSOCK_EVENT_ACCEPT:
        // One result fills both arguments: negative means a failed accept, otherwise it is the
        // accepted socket's id.
        socket.onAccepted(record.result, record.result);
        break;
    case VSOCK_EVENT_CONNECT:
        socket.onConnected(record.result);
        break;
    case VSOCK_EVENT_SEND_TCP:
    case VSOCK_EVENT_SEND_UDP:
        socket.onSent(record.result);
        break;
    case VSOCK_EVENT_RECV_TCP:
    case VSOCK_EVENT_RECV_UDP:
        socket.onReceived(record.result);
        break;
    default:
        break;
    }
    return 0;
}

u32 VComSocketMapper::enterCriticalSection()
{
    return m_semaphore.enter();
}

u32 VComSocketMapper::leaveCriticalSection()
{
    return m_semaphore.leave();
}

VComSocketMapper* getSocketMapper()
{
    static VComSocketMapper mapper;
    return &mapper;
}

void vsockCallback(int socketId, netc_sock_cb_prm* record)
{
    if (record != nullptr)
        (void)getSocketMapper()->runCallback(socketId, *record); // a socket gone from the mapper takes nothing
}

} // namespace VCOM
