/*
 * Steps the XMODEM engine over a byte callback and turns the outcome of a step into a
 * TRANSFER_STATE value. Both setters and then build must succeed before pushTransfer does
 * anything, and a later setter call makes build necessary again. A push either retries a held
 * packet, or reads at most one byte, runs one engine step and offers the packet that step made. A
 * failed send is only noted in m_sendFailed and judged on a later push.
 */
#include "fwupdate/mfu/TransferXModem.h"

#include "AppLog/hlvdLogger.h"
#include "KLIB/klib_status.h"
#include "vcom/VComTypes.h"

#include <cstring>

TransferXModem::TransferXModem(XMODEMOPT option) : m_option(option) {}

TransferXModem::~TransferXModem()
{
    (void)xmodem_close(&m_file);
}

s32 TransferXModem::setTransferFunc(ITransfererCallback* callback)
{
    if (callback == nullptr) {
        return KLIB_E_FAIL_S32;
    }
    m_callback = callback;
    m_built = false;
    return 0;
}

s32 TransferXModem::setFilePath(const char* path, u32 max)
{
    if (path == nullptr) {
        return KLIB_E_FAIL_S32;
    }
    // Without a terminator in the first max bytes, length equals max, so a 256-character path
    // needs a max of at least 257.
    const size_t length = strnlen(path, max);
    if (length == max) {
        return static_cast<s32>(KLIB_E_NOT_FOUND);
    }
    // A cut path could name another file: refuse it whole.
    if (length > kPathMax) {
        return static_cast<s32>(KLIB_E_TOO_SMALL);
    }
    std::memcpy(m_path, path, length);
    m_path[length] = '\0';
    m_built = false;
    return 0;
}

s32 TransferXModem::build()
{
    if (m_path[0] == '\0' || m_option > XMODEMOPT_1K) {
        return KLIB_E_FAIL_S32;
    }
    if (xmodem_sendInit(&m_file, &m_xmodem, m_option, m_path, &m_fileSize) != 0) {
        return KLIB_E_FAIL_S32;
    }
    m_state = TRANSFER_STATE_BUILT;
    m_built = true;
    return 0;
}

void TransferXModem::receiveData(u8* byte, u8* received)
{
    u32 got = 0;
    // A failed read counts as no byte: a dead connection shows through a failed send or the
    // engine's silence limit.
    const s32 status = m_callback != nullptr ? m_callback->getReceivedData(byte, 1, got) : KLIB_E_FAIL_S32;
    *received = status >= 0 && got > 0 ? 1 : 0;
}

bool TransferXModem::offer(const T_XMODEM_OUTPUT& output)
{
    const s32 sent = m_callback->sendData(output.data, output.length);
    if (sent == static_cast<s32>(VCOM::VCOM_E_SENDFULL)) {
        // The timer starts only when the packet is first held, so later tries share one 30-second
        // limit instead of renewing it.
        if (!m_held.send) {
            m_held = output;
            (void)oswrap_svcStartOneshotTimerMs(&m_heldTimer, kSendWaitMs);
        }
        return false;
    }
    // output may be m_held itself, so it is cleared only after sendData has used it.
    m_held = T_XMODEM_OUTPUT();
    m_sendFailed = sent < 0;
    return true;
}

s32 TransferXModem::abortForSend(const char* why)
{
    hlvdLogger_addLog(why);
    hlvdLogger_addLog("[ERROR] !!!!TRANSFER_STATE_ABORTED #1");
    m_held = T_XMODEM_OUTPUT();
    m_state = TRANSFER_STATE_ABORTED;
    (void)xmodem_close(&m_file);
    return KLIB_E_FAIL_S32;
}

s32 TransferXModem::pushTransfer()
{
    if (!m_built || m_callback == nullptr) {
        return KLIB_E_FAIL_S32;
    }
    if (m_held.send) {
        // Nothing is read or sent behind a packet that is not out yet: the receiver's answers
        // wait in the socket, and the packet goes whole.
        if (!offer(m_held)) {
            return oswrap_svcCheckOneshotTimerMs(&m_heldTimer) == OSWRAP_TIMER_TIME_REACHED
                       ? abortForSend("[XMODEM] the send ring stayed full")
                       : 0;
        }
        u32 now = 0;
        (void)oswrap_Get1msCount(&now);
        // The engine times answers and resends from the moment a packet went out; with the old
        // time, the wait for room would count as the receiver's delay.
        xmodem_sentLate(&m_xmodem, now);
        return 0;
    }
    u8 byte = 0;
    u8 received = 0;
    receiveData(&byte, &received);
    if (m_sendFailed && received == 0) {
        // The last send failed and the receiver has nothing more to say (a receiver that gave up
        // sends its cancel before it goes, and that is read first): the connection is gone.
        return abortForSend("[XMODEM] the packet could not be sent");
    }
    (void)oswrap_Get1msCount(&m_xmodem.nowMs);
    T_XMODEM_OUTPUT output;
    const u32 result = xmodem_receiveExec(&output, &m_file, &m_xmodem, byte, received != 0);
    // Offered before the result is judged: a step that aborts on a file read error still has
    // cancel bytes for the receiver.
    if (output.send) {
        (void)offer(output);
    }
    const u32 before = m_state;
    s32 stepResult = 0;
    if (klib_failed(result)) {
        hlvdLogger_addLog("[ERROR] !!!!TRANSFER_STATE_ABORTED #1");
        m_state = TRANSFER_STATE_ABORTED;
        stepResult = KLIB_E_FAIL_S32;
    } else if (result == XMODEM_STEP_OK) {
        switch (m_xmodem.phase) {
        // A cancel from the receiver also ends here with XMODEM_STEP_OK, so FINISHED means over,
        // not accepted.
        case XMODEM_PHASE_ENDED:
            hlvdLogger_addLog("!!!!TRANSFER_STATE_FINISHED #2");
            m_state = TRANSFER_STATE_FINISHED;
            break;
        case XMODEM_PHASE_EOT_OUT:
            m_state = TRANSFER_STATE_EOT_WAITING;
            break;
        default:
            m_state = TRANSFER_STATE_SENDING;
            break;
        }
    } else if (result == 0) {
        hlvdLogger_addLog("!!!!TRANSFER_STATE_FINISHED #1");
        m_state = TRANSFER_STATE_FINISHED;
    }
    if (m_state != before && isEndOfTransfer()) {
        (void)xmodem_close(&m_file);
    }
    return stepResult;
}

// The state becomes FINISHED for a good and a bad answer alike; only the engine's end code tells
// them apart.
void TransferXModem::rackAnswered(bool ok)
{
    if (isEndOfTransfer()) {
        return;
    }
    m_held = T_XMODEM_OUTPUT(); // nothing more goes to a receiver that has ended
    xmodem_rackAnswered(&m_file, &m_xmodem, ok);
    hlvdLogger_addLog("!!!!TRANSFER_STATE_FINISHED #2");
    m_state = TRANSFER_STATE_FINISHED;
}
