#pragma once
// One accepted connection of a VComTcpServerSocket; free while it has no socket. Its events
// reach the server's owner with the child's session number.
#include "vcom/VComAbstractTcpSocket.h"

namespace VCOM {

class VComTcpServerChildSocket : public VComAbstractTcpSocket {
public:
    VComTcpServerChildSocket();
    ~VComTcpServerChildSocket() override;

    // Takes over an accepted socket-layer socket and latches its connected event. The wake-up
    // sink is taken even when the call fails.
    [[nodiscard]] u32 startChild(u32 userId, IVComWakeupFunction& wakeup, int socketId, const VComSocketAddress& peer,
                                 u16 port);
    [[nodiscard]] u32 runCallbackChild(IVComCallback& callback, s8 session);
};

} // namespace VCOM
