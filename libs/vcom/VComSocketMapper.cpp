#include "vcom/VComSocketMapper.h"

#include "vcom/VComAbstractSocket.h"
#include "vcom/VComSupport.h"

namespace VCOM {

VComSocketMapper::VComSocketMapper() : m_sockets(), m_semaphore(0), m_semaphoreCreated(false)
{
    VComACreSem(&m_semaphore, "SEM_SMAP");
    m_semaphoreCreated = m_semaphore != 0;
    if (!m_semaphoreCreated)
        VComDebugOutput("VComSocketMapper::VComACreSem - failed.\n");
}

VComSocketMapper::~VComSocketMapper()
{
    for (VComAbstractSocket*& socket : m_sockets)
        socket = nullptr;
}

u32 VComSocketMapper::addSocket(VComAbstractSocket& socket)
{
    u32 result = 0x80000000u;
    enterCriticalSection();
    for (int i = 0; i < kSlotCount; ++i) {
        if (m_sockets[i] == nullptr) {
            m_sockets[i] = &socket;
            result = static_cast<u32>(i);
            break;
        }
    }
    leaveCriticalSection();
    return result;
}

u32 VComSocketMapper::deleteSocket(int socketId)
{
    enterCriticalSection();
    const int slot = SocketIdToHandle(socketId);
    if (slot >= 0)
        m_sockets[slot] = nullptr;
    leaveCriticalSection();
    return slot >= 0 ? 0 : 0x80000000u;
}

u32 VComSocketMapper::removeSocket(const VComAbstractSocket& socket)
{
    u32 result = 0x80000000u;
    enterCriticalSection();
    for (VComAbstractSocket*& slot : m_sockets) {
        if (slot == &socket) {
            slot = nullptr;
            result = 0;
            break;
        }
    }
    leaveCriticalSection();
    return result;
}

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
    enterCriticalSection();
    const int slot = SocketIdToHandle(socketId);
    if (slot >= 0) {
        VComAbstractSocket& socket = *m_sockets[slot];
        switch (record.type) {
        case VSOCK_EVENT_ACCEPT:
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
    }
    leaveCriticalSection();
    return slot >= 0 ? 0 : 0x80000000u;
}

u32 VComSocketMapper::enterCriticalSection()
{
    if (!m_semaphoreCreated)
        return 0x80000000u;
    VComWaiSem(m_semaphore);
    return 0;
}

u32 VComSocketMapper::leaveCriticalSection()
{
    if (!m_semaphoreCreated)
        return 0x80000000u;
    VComSigSem(m_semaphore);
    return 0;
}

VComSocketMapper* getSocketMapper()
{
    static VComSocketMapper mapper;
    return &mapper;
}

void vsockCallback(int socketId, netc_sock_cb_prm* record)
{
    if (record != nullptr)
        getSocketMapper()->runCallback(socketId, *record);
}

} // namespace VCOM
