#pragma once
// The firmware transfer behind the rack update protocol: the protocol object hands the stream to
// a transferer after "update fileput", and steps it; the transferer reads and sends through the
// protocol's callback and never owns the socket.
#include "KLIB/ktypes.h"

// The channel a transferer reads from and sends through (the protocol object implements it).
class ITransfererCallback {
public:
    virtual ~ITransfererCallback() = default;
    // The send status: negative on failure. All or nothing: VCOM_E_SENDFULL (as s32) when the
    // bytes do not fit now and nothing was taken; they may be offered again later.
    [[nodiscard]] virtual s32 sendData(const u8* data, u32 len) = 0;
    // At most `max` received bytes into buffer; got tells how many. Negative on failure.
    [[nodiscard]] virtual s32 getReceivedData(u8* buffer, u32 max, u32& got) = 0;
};

// Transfer states (getState).
enum : u32 {
    TRANSFER_STATE_MADE = 0,
    TRANSFER_STATE_BUILT = 1,
    TRANSFER_STATE_SENDING = 2,
    TRANSFER_STATE_EOT_WAITING = 3,
    TRANSFER_STATE_FINISHED = 4,
    TRANSFER_STATE_ABORTED = 5,
};

class ITransferProtocol {
public:
    virtual ~ITransferProtocol() = default;
    // 0, or 0x80000000 for null. The transferer must be built again afterwards.
    [[nodiscard]] virtual s32 setTransferFunc(ITransfererCallback* callback) = 0;
    // 0, or negative: null, no NUL within max characters, or a path too long to keep whole.
    [[nodiscard]] virtual s32 setFilePath(const char* path, u32 max) = 0;
    // Opens the file and waits for the receiver's start: 0 or 0x80000000.
    [[nodiscard]] virtual s32 build() = 0;
    // One step: at most one received byte handled and one packet sent. 0, or 0x80000000 when the
    // transfer aborts.
    [[nodiscard]] virtual s32 pushTransfer() = 0;
    virtual u32 getFileSize() const = 0;
    virtual u32 getSentSize() const = 0;
    virtual bool isEndOfTransfer() const = 0;
    virtual u32 getState() const = 0;
    // The rack's closing line ended the transfer (`ok`: its "OK"): finished, the file closed.
    virtual void rackAnswered(bool ok) = 0;
};
