#pragma once
// The XMODEM sender of the rack update: the file named by setFilePath goes out through the
// callback, one step per pushTransfer (see mfu_xmodem.h for the wire and the step rules).
#include "fwupdate/mfu/ITransferProtocol.h"
#include "KLIB/oswrap_timer.h"
#include "fwupdate/mfu/mfu_xmodem.h"

class TransferXModem : public ITransferProtocol {
public:
    enum XMODEMOPT : u32 {
        XMODEMOPT_SUM = XMODEM_MODE_SUM, // "xmodem-sum": 128-byte blocks, 8-bit sum
        XMODEMOPT_CRC = XMODEM_MODE_CRC, // "xmodem-crc": 128-byte blocks, CRC-16
        XMODEMOPT_1K = XMODEM_MODE_1K,   // "xmodem-1k": 1024-byte blocks, CRC-16
    };
    static const u32 kPathMax = 256;
    // How long a packet may wait for room in the send ring before the transfer aborts.
    static const u32 kSendWaitMs = 30000;

    explicit TransferXModem(XMODEMOPT option);
    ~TransferXModem() override;
    TransferXModem(const TransferXModem&) = delete;
    TransferXModem& operator=(const TransferXModem&) = delete;

    [[nodiscard]] s32 setTransferFunc(ITransfererCallback* callback) override;
    [[nodiscard]] s32 setFilePath(const char* path, u32 max) override;
    [[nodiscard]] s32 build() override;
    [[nodiscard]] s32 pushTransfer() override;
    u32 getFileSize() const override { return m_fileSize; }
    u32 getSentSize() const override { return xmodem_getSentDataByte(&m_xmodem); }
    bool isEndOfTransfer() const override
    {
        return m_state == TRANSFER_STATE_FINISHED || m_state == TRANSFER_STATE_ABORTED;
    }
    u32 getState() const override { return m_state; }
    void rackAnswered(bool ok) override;

    // The packet the send ring had no room for: it goes out whole before anything else.
    bool hasHeldPacket() const { return m_held.send; }
    // Reads one byte through the callback; `received` tells whether one came.
    void receiveData(u8* byte, u8* received);

    XMODEMOPT getOption() const { return m_option; }
    // The engine's record, for tests and diagnostics.
    const T_XMODEM_STATE& xmodemState() const { return m_xmodem; }

private:
    // Hands the packet to the callback; false when it must be held for later.
    bool offer(const T_XMODEM_OUTPUT& output);
    s32 abortForSend(const char* why);

    u32 m_state = TRANSFER_STATE_MADE;
    ITransfererCallback* m_callback = nullptr;
    bool m_built = false;
    XMODEMOPT m_option;
    u32 m_fileSize = 0;
    char m_path[kPathMax + 1] = {};
    T_XMODEM_FILE m_file;
    T_XMODEM_STATE m_xmodem;
    // Points into m_xmodem's packet (or a constant): the step engine is not stepped while held.
    T_XMODEM_OUTPUT m_held;
    T_OSWRAP_TIMER m_heldTimer{};
    bool m_sendFailed = false;
};
