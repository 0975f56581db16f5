#pragma once
// A datagram socket: one datagram of at most 1472 bytes in flight at a time; received
// datagrams wait in the socket layer until `receive` takes them one by one.
#include "vcom/VComAbstractSocket.h"
#include "vcom/VComHeapBuffer.h"

namespace VCOM {

class VComUdpSocket : public VComAbstractSocket {
public:
    static constexpr u32 kDatagramSize = 1472;

    VComUdpSocket();
    ~VComUdpSocket() override;

    // Opens the socket bound to the local address and port (port 0: bound at the first send).
    [[nodiscard]] u32 listen(const VComSocketAddress& local, u16 port);
    // Where the following datagrams go.
    [[nodiscard]] u32 sendTo(const VComSocketAddress& address, u16 port);
    // Datagrams offered to the system from the calling thread when it takes them at once: send
    // answers 0 instead of 1 and onSent follows all the same, without the socket task in between.
    // Off by default.
    void setSendAtOnce(bool atOnce) { m_sendAtOnce = atOnce; }
    // Datagrams taken from the system by receive on the calling thread, which waits for them on
    // receiveDescriptor itself: the socket task no longer reads them and onReceived no longer
    // comes. For an open socket; answers as listen does.
    [[nodiscard]] u32 receiveAtOnce();
    // The descriptor to wait on for readability after receiveAtOnce; -1 when there is none.
    int receiveDescriptor() const;
    // 1 when the datagram went to the socket layer (onSent follows); VCOM_E_SENDFULL when it is too
    // long or the previous one is still pending.
    [[nodiscard]] u32 send(const u8* data, u32 length, u32& sent) override;
    // Takes at most one waiting datagram; got 0 when none waits.
    [[nodiscard]] u32 receive(u8* buffer, u32 size, u32& got) override;
    // Sender of the datagram last taken by receive.
    u32 receiveFrom(VComSocketAddress& address, u16& port);
    // 1472, or 0 while a datagram is pending or without a datagram buffer.
    u32 getRemainSendBuff() const override;

    u32 onDisconnected(int result) override;
    [[nodiscard]] u32 runCallbackSub(IVComCallback& callback, s8 session, VComSocketCallbackParam& record) override;

private:
    // Hands the rest of the datagram buffer to the socket layer.
    [[nodiscard]] u32 offer(u32 length);
    bool deliverReceived(IVComCallback& callback, s8 session, s32 result);
    void deliverSent(IVComCallback& callback, s8 session, s32 result);

    VComSocketAddress m_source;
    u16 m_sourcePort;
    VComHeapBuffer m_pSendBuff;
    bool m_sendAtOnce = false;
    bool m_receiveAtOnce = false;
};

} // namespace VCOM
