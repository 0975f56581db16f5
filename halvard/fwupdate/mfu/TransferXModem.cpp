#include "fwupdate/mfu/TransferXModem.h"

#include "AppLog/hlvdLogger.h"
#include "KLIB/klib_status.h"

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
    const s32 status = m_callback != nullptr ? m_callback->getReceivedData(byte, 1, got) : KLIB_E_FAIL_S32;
    *received = status >= 0 && got > 0 ? 1 : 0;
}

s32 TransferXModem::pushTransfer()
{
    if (!m_built || m_callback == nullptr) {
        return KLIB_E_FAIL_S32;
    }
    u8 byte = 0;
    u8 received = 0;
    receiveData(&byte, &received);
    T_XMODEM_OUTPUT output;
    const u32 result = xmodem_receiveExec(&output, &m_file, &m_xmodem, byte, received != 0);
    if (output.send) {
        (void)m_callback->sendData(output.data, output.length);
    }
    const u32 before = m_state;
    s32 stepResult = 0;
    if (klib_failed(result)) {
        hlvdLogger_addLog("[ERROR] !!!!TRANSFER_STATE_ABORTED #1");
        m_state = TRANSFER_STATE_ABORTED;
        stepResult = KLIB_E_FAIL_S32;
    } else if (result == XMODEM_STEP_OK) {
        switch (m_xmodem.phase) {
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
