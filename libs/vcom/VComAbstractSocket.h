#pragma once
// The common base of the socket objects: user id and wake-up sink, registration in the socket
// mapper, the two rings, the event latch under the shared lock "SEM_SOCK", and the destination.
//
// Threads: the owner (the thread that constructed the socket) calls every operation; the socket
// task only runs the latching operations (onConnected ... onSent), under the socket layer's
// lock and "SEM_SMAP". Lock order in this layer: "VSWSINT", "SEM_SMAP", "SEM_SOCK", "SEM_VCC".
#include "KLIB/kdatastream.h"
#include "vcom/IVCom.h"
#include "vcom/VComSocketAddress.h"
#include "vcom/VComSupport.h"
#include "vcom/VComTypes.h"

#include <atomic>

namespace VCOM {

class VComAbstractSocket : public IVCom {
public:
    ~VComAbstractSocket() override;
    VComAbstractSocket(const VComAbstractSocket&) = delete;
    VComAbstractSocket& operator=(const VComAbstractSocket&) = delete;

    // IVCom
    [[nodiscard]] u32 start(u32 userId, IVComWakeupFunction& wakeup) override;
    [[nodiscard]] u32 stop() override;
    u32 getUserId() const override;
    u32 numOfConnection() const override;
    u32 capacityOfConnection() const override;
    IVCom* getSession(s8 session) override;
    u32 getRemainSendBuff() const override;
    bool isConnected() const override;
    [[nodiscard]] u32 disconnect() override;
    [[nodiscard]] u32 runCallback(IVComCallback& callback) override;

    // Latching: record a socket-layer result (a count, 0 or a socket-layer code) and wake the
    // owner. A kind without connect or accept events answers VCOM_E_UNSUPPORTED to those; receive and
    // send completions latch alike for every kind. The result goes nowhere: the socket layer's
    // callback has no one to give it to.
    virtual u32 onConnected(int result);
    virtual u32 onDisconnected(int result) = 0;
    virtual u32 onAccepted(int result, int childSocketId);
    virtual u32 onReceived(int result);
    virtual u32 onSent(int result);
    // Delivers a latched record to the owner's callback.
    [[nodiscard]] virtual u32 runCallbackSub(IVComCallback& callback, s8 session, VComSocketCallbackParam& record) = 0;

    int getSocketId() const { return m_socketId.load(); }
    u32 getSocketType() const { return m_socketType; }
    // VCOM_E_STATE unless connected or open.
    [[nodiscard]] u32 getDestination(VComSocketAddress& address, u16& port);
    // Back to idle without closing anything.
    u32 reset(); // 0
    // Closes the socket-layer socket and leaves the mapper.
    [[nodiscard]] u32 runDisconnect();
    [[nodiscard]] u32 errorOccurred(SockErrType kind, int code);
    // Wakes the owner through its sink; VCOM_E_STATE without one.
    [[nodiscard]] u32 notify();
    VSOCK_CALLBACK getVSockCallback();
    [[nodiscard]] u32 enterCriticalSection();
    [[nodiscard]] u32 leaveCriticalSection();

protected:
    enum State : u32 { STATE_IDLE = 0, STATE_CONNECTING = 1, STATE_WAIT_ACCEPT = 3, STATE_OPEN = 4 };
    enum Type : u32 { TYPE_NONE = 0, TYPE_TCP_CLIENT = 1, TYPE_UDP_OR_LISTENER = 2, TYPE_SERVER_CHILD = 3 };

    explicit VComAbstractSocket(u32 ringCapacity);

    // A socket-layer socket of that type bound as given, reporting to vsockCallback: its id or a
    // socket-layer code.
    [[nodiscard]] s32 createLayerSocket(s32 type, const VComSocketAddress& local, u16 port);
    // Records the socket id and enters the mapper; a full mapper closes the socket again and
    // answers VCOM_E_NORES.
    [[nodiscard]] u32 registerSocket(int socketId);
    // First step of every destructor: leave the mapper and close the socket before the buffers
    // that the socket task may still use are freed.
    void closeForDestruction();
    // Latches under "SEM_SOCK" and wakes the owner.
    template <class Change>
    void latch(Change change)
    {
        VComLock lock(*this);
        change(m_latch);
        (void)notify(); // without a sink nobody waits: the owner's next runCallback takes the latch
    }
    // The owner's wake-up sink, or none (under "SEM_SOCK": the socket task reads it).
    void setWakeup(IVComWakeupFunction* wakeup);
    // Records a completed send of `result` bytes (negative: none).
    void advanceSendCursor(int result);
    // Copies the latch and clears it (under "SEM_SOCK").
    VComSocketCallbackParam takeLatch();
    // Delivery of a closed peer (0 bytes received) and of a failed receive: the owner is told,
    // then the socket is closed.
    void deliverPeerClosed(IVComCallback& callback, s8 session);
    void deliverReceiveFailure(IVComCallback& callback, s8 session, s32 result);
    // Creates a datagram or listening socket (socket type 2) and registers it; 0 or a status.
    [[nodiscard]] u32 openBoundSocket(s32 type, const VComSocketAddress& local, u16 port);
    // Whether the latched send left bytes of the current chunk, and which (under "SEM_SOCK").
    u32 sendRemaining(const u8** cursor);

    u32 m_userId;
    IVComWakeupFunction* m_pWakeup;
    u16 m_ownerTaskId;
    s32 m_mapperSlot;
    std::atomic<s32> m_socketId;
    u32 m_socketType;
    u32 m_state;
    KLIB::KDataStream<unsigned char> m_receiveRing;
    KLIB::KDataStream<unsigned char> m_sendRing;
    u32 m_pendingReceive;
    bool m_sendPending;
    VComSocketCallbackParam m_latch;
    VComSocketAddress m_destination;
    u16 m_destinationPort;
    const u8* m_pSendCursor;
    u32 m_sendRemaining;
};

} // namespace VCOM
