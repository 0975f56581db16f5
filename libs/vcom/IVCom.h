#pragma once
// The socket objects' interfaces. Protocol code owns an IVCom from its own thread: the socket
// task latches each completion and wakes the owner through its IVComWakeupFunction; the owner
// then calls runCallback, and the events reach its IVComCallback in its own thread.
#include "KLIB/ktypes.h"

namespace VCOM {

// Why a connection could not be made or broke while receiving.
enum ConnectionError {
    CONNECTION_ERROR_FAILED = 0,
    CONNECTION_ERROR_TIMEOUT = 1,
    CONNECTION_ERROR_SOCKET = 2, // socket object error, or a receive error on a connection
};

// Why a transfer failed.
enum CommError {
    COMM_ERROR_SEND = 0,
    COMM_ERROR_TIMEOUT = 1,
    COMM_ERROR_OVERRUN = 2, // the socket layer's datagram queue overflowed
};

class IVCom;

// Implemented by a socket's owner; called only from inside runCallback, in the owner's thread.
// The session is 0 for a client, datagram or listening socket, 1..N for a server's connections.
// The results are not looked at.
class IVComCallback {
public:
    virtual u32 onConnected(u32 userId, s8 session) = 0;
    virtual u32 onConnectionFailed(u32 userId, s8 session, ConnectionError reason) = 0;
    virtual u32 onDisconnected(u32 userId, s8 session) = 0;
    virtual u32 onAccepted(u32 userId, s8 session, s8 childSession) = 0;
    // No count: the owner calls receive until it yields nothing.
    virtual u32 onReceived(u32 userId, s8 session) = 0;
    virtual u32 onSent(u32 userId, s8 session) = 0;
    virtual u32 onCommunicationFailed(u32 userId, s8 session, CommError reason) = 0;
    virtual ~IVComCallback() {}
};

// Implemented by a socket's owner. Called each time an event is latched, from the socket task or
// the owner's thread, with socket locks held: it must only note that `socket` needs runCallback
// (set a flag, signal a waiting thread) and return; calling into the socket deadlocks.
class IVComWakeupFunction {
public:
    [[nodiscard]] virtual u32 wakeup(u16 taskId, IVCom& socket) = 0;
    virtual ~IVComWakeupFunction() {}
};

class IVCom {
public:
    [[nodiscard]] virtual u32 start(u32 userId, IVComWakeupFunction& wakeup) = 0;
    [[nodiscard]] virtual u32 stop() = 0;
    virtual u32 getUserId() const = 0;
    virtual u32 numOfConnection() const = 0;
    virtual u32 capacityOfConnection() const = 0;
    virtual IVCom* getSession(s8 session) = 0;
    virtual u32 getRemainSendBuff() const = 0;
    virtual bool isConnected() const = 0;
    [[nodiscard]] virtual u32 receive(u8* buffer, u32 size, u32& got) = 0;
    [[nodiscard]] virtual u32 send(const u8* data, u32 length, u32& sent) = 0;
    [[nodiscard]] virtual u32 disconnect() = 0;
    [[nodiscard]] virtual u32 runCallback(IVComCallback& callback) = 0;
    virtual ~IVCom() {}
};

} // namespace VCOM
