#pragma once
// Routes the socket layer's completions to the socket objects: 64 slots of registered sockets
// under the lock "SEM_SMAP". One instance per process.
#include "vcom/VComSupport.h"
#include "vsock/vsock_types.h"

namespace VCOM {

class VComAbstractSocket;

class VComSocketMapper {
public:
    static constexpr int kSlotCount = 64;

    VComSocketMapper();
    // Only empties the slots.
    ~VComSocketMapper();
    VComSocketMapper(const VComSocketMapper&) = delete;
    VComSocketMapper& operator=(const VComSocketMapper&) = delete;

    // The lowest empty slot's index, or VCOM_E_FAIL when all are taken.
    [[nodiscard]] u32 addSocket(VComAbstractSocket& socket);
    // Empties the first slot whose socket reports that socket id; 0, or VCOM_E_FAIL for none.
    [[nodiscard]] u32 deleteSocket(int socketId);
    // Empties the slot that holds this very object; 0, or VCOM_E_FAIL when it holds none. A socket
    // leaves by identity, since its socket id may already belong to a newer socket.
    [[nodiscard]] u32 removeSocket(const VComAbstractSocket& socket);
    // Index of the first slot whose socket reports that id, or -1. Takes no lock.
    int SocketIdToHandle(int socketId) const;
    // Hands one completion to the socket of that id (under the lock); VCOM_E_FAIL when none has it.
    [[nodiscard]] u32 runCallback(int socketId, const netc_sock_cb_prm& record);
    [[nodiscard]] u32 enterCriticalSection();
    [[nodiscard]] u32 leaveCriticalSection();

private:
    VComAbstractSocket* m_sockets[kSlotCount];
    VComSemaphore m_semaphore;
};

// Made on first use, safely against two threads; destroyed at exit.
VComSocketMapper* getSocketMapper();

// The callback every socket object gives the socket layer.
void vsockCallback(int socketId, netc_sock_cb_prm* record);

} // namespace VCOM
