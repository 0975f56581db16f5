#pragma once
// The TCP side of the socket objects: bytes move through a 15000-byte ring each way and reach
// the socket layer in chunks of at most 10000 bytes; at most one receive and one send are
// outstanding in the layer at a time.
#include "vcom/VComAbstractSocket.h"
#include "vcom/VComHeapBuffer.h"

namespace VCOM {

class VComAbstractTcpSocket : public VComAbstractSocket {
public:
    static constexpr u32 kChunkSize = 10000;
    static constexpr u32 kRingSize = 15000;

    ~VComAbstractTcpSocket() override;

    // Takes bytes from the receive ring only; 2 when it took some (one more onReceived follows).
    [[nodiscard]] u32 receive(u8* buffer, u32 size, u32& got) override;
    // Queues what fits into the send ring; VCOM_E_SENDFULL when not all did (the rest is for the owner
    // to offer again after onSent).
    [[nodiscard]] u32 send(const u8* data, u32 length, u32& sent) override;

    u32 onDisconnected(int result) override;
    [[nodiscard]] u32 runCallbackSub(IVComCallback& callback, s8 session, VComSocketCallbackParam& record) override;

    // Hands the next chunk of the send ring to the socket layer unless one is outstanding.
    [[nodiscard]] u32 requestSend();
    // Posts the receive into the receive chunk.
    [[nodiscard]] u32 requestReceive();

protected:
    VComAbstractTcpSocket();

    VComHeapBuffer m_pReceiveBuff;
    VComHeapBuffer m_pSendBuff;

private:
    // Delivery steps; false when the record's remaining events are dropped.
    bool deliverReceived(IVComCallback& callback, s8 session, s32 result);
    bool deliverSent(IVComCallback& callback, s8 session, s32 result);
    // Offers the rest of the current chunk again.
    void offerRemaining();
};

} // namespace VCOM
