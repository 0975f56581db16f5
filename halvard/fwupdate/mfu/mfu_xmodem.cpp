#include "fwupdate/mfu/mfu_xmodem.h"

#include "AppLog/hlvdLogger.h"
#include "KLIB/kbytes.h"
#include "KLIB/klib_status.h"

#include <cstdio>
#include <cstring>

namespace {

struct CrcTable {
    u16 entries[256];
};

constexpr CrcTable makeCrcTable()
{
    CrcTable table{};
    for (u32 index = 0; index < 256; ++index) {
        u16 value = static_cast<u16>(index << 8);
        for (int bit = 0; bit < 8; ++bit) {
            value = static_cast<u16>((value & 0x8000) != 0 ? (value << 1) ^ 0x1021 : value << 1);
        }
        table.entries[index] = value;
    }
    return table;
}

constexpr CrcTable kCrcTable = makeCrcTable();

const u8 kCancelMessage[3] = {XMODEM_CAN, XMODEM_CAN, XMODEM_CAN};

const u32 kHeadLength = 3;

u32 checkLength(const T_XMODEM_STATE* state)
{
    return state->crc != 0 ? 2 : 1;
}

void request(T_XMODEM_OUTPUT* output, const u8* data, u32 length)
{
    output->send = true;
    output->data = data;
    output->length = length;
}

void resendCurrent(T_XMODEM_OUTPUT* output, T_XMODEM_STATE* state)
{
    request(output, state->packet, state->packetLength);
    if (state->copiesOut < 0xFF) {
        ++state->copiesOut;
    }
}

void sendNewPacket(T_XMODEM_OUTPUT* output, T_XMODEM_STATE* state)
{
    state->copiesOut = 0;
    state->acknowledged = 0;
    resendCurrent(output, state);
}

// One answer came for a copy of the current packet.
void countAnswer(T_XMODEM_STATE* state)
{
    if (state->copiesOut > 0) {
        --state->copiesOut;
    }
}

// Normal or cancelled end: the result of the step stays XMODEM_STEP_OK.
u32 finish(T_XMODEM_FILE* file, T_XMODEM_STATE* state, u32 endCode)
{
    const bool closed = !file->open || xmodem_close(file) == 0;
    state->endCode = endCode == XMODEM_END_OK && !closed ? XMODEM_END_CLOSE_FAILED : endCode;
    hlvdLogger_addLog("[XMODEM END]");
    state->phase = XMODEM_PHASE_ENDED;
    return XMODEM_STEP_OK;
}

// A read error tells the receiver (three CAN bytes); the other aborts only stop.
u32 abortTransfer(T_XMODEM_OUTPUT* output, T_XMODEM_FILE* file, T_XMODEM_STATE* state, bool readError)
{
    (void)xmodem_close(file);
    state->endCode = XMODEM_END_CANCELLED;
    hlvdLogger_addLog("[XMODEM END]");
    state->phase = XMODEM_PHASE_ENDED;
    if (readError) {
        request(output, kCancelMessage, sizeof kCancelMessage);
    }
    return XMODEM_E_ABORTED;
}

void addGivenUp(T_XMODEM_STATE* state, u32 count)
{
    const u32 total = state->givenUp + count;
    state->givenUp = static_cast<u8>(total < 0xFF ? total : 0xFF);
}

// `owed`: answers still owed for copies of the last block, which come before the EOT's own.
void sendEot(T_XMODEM_OUTPUT* output, T_XMODEM_STATE* state, u8 owed)
{
    state->settling = 0;
    state->givenUp = 0;
    state->packet[0] = XMODEM_EOT;
    state->packetLength = 1;
    state->phase = XMODEM_PHASE_EOT_OUT;
    state->owedEarlier = owed;
    sendNewPacket(output, state);
}

// `owed`: answers still to come for copies of the block going off the books; the EOT counts
// them, a data block gives them up (a late one then moves the transfer on a block early).
u32 sendNextBlock(T_XMODEM_OUTPUT* output, T_XMODEM_FILE* file, T_XMODEM_STATE* state, u8 owed = 0)
{
    u8* block = state->packet + kHeadLength;
    u32 got = 0;
    const FSW_ER read = file->open ? fsw_read(block, &got, state->blockSize, &file->handle) : FSW_E_INVAL;
    if (read < 0 || got > state->blockSize) {
        return abortTransfer(output, file, state, true);
    }
    if (got == 0) {
        if (state->givenUp > 0) {
            // The last block stays in the packet buffer: a NAK in the wait sends it again.
            addGivenUp(state, owed);
            state->settling = 1;
            return XMODEM_STEP_OK;
        }
        sendEot(output, state, owed);
        return XMODEM_STEP_OK;
    }
    addGivenUp(state, owed);
    std::memset(block + got, XMODEM_PAD, state->blockSize - got);
    state->packet[0] = state->oneK != 0 ? XMODEM_STX : XMODEM_SOH;
    state->packet[1] = state->blockNumber;
    state->packet[2] = static_cast<u8>(~state->blockNumber);
    (void)xmodem_writeSum(state->crc, block, state->blockSize);
    state->packetLength = static_cast<u16>(kHeadLength + state->blockSize + checkLength(state));
    state->bytesSent += state->blockSize;
    state->blockNumber = static_cast<u8>(state->blockNumber + 1);
    state->phase = XMODEM_PHASE_DATA_OUT;
    sendNewPacket(output, state);
    return XMODEM_STEP_OK;
}

u32 onNak(T_XMODEM_OUTPUT* output, T_XMODEM_FILE* file, T_XMODEM_STATE* state)
{
    if (state->naksLeft > 0) {
        --state->naksLeft;
    }
    if (state->naksLeft == 0) {
        return abortTransfer(output, file, state, false);
    }
    resendCurrent(output, state);
    return XMODEM_STEP_OK;
}

// An ACK or NAK for a copy of the packet out. `through` when the packet has its ACK and every
// copy its answer; a NAK before the ACK sends the packet again.
u32 onAnswer(T_XMODEM_OUTPUT* output, T_XMODEM_FILE* file, T_XMODEM_STATE* state, u8 byte, bool* through)
{
    countAnswer(state);
    if (state->acknowledged != 0) {
        // The answer to a copy of the packet already acknowledged: it moves nothing on.
        *through = state->copiesOut == 0;
        return XMODEM_STEP_OK;
    }
    if (byte == XMODEM_NAK) {
        return onNak(output, file, state);
    }
    *through = state->copiesOut == 0;
    state->acknowledged = *through ? 0 : 1;
    return XMODEM_STEP_OK;
}

// An answer while the EOT waits behind the last block: a given-up answer that came, which the
// sender took for the last block's, so this one is the last block's own.
u32 onSettlingAnswer(T_XMODEM_OUTPUT* output, T_XMODEM_FILE* file, T_XMODEM_STATE* state, u8 byte)
{
    if (state->givenUp > 0) {
        --state->givenUp;
    }
    if (byte == XMODEM_NAK) {
        state->settling = 0;
        state->acknowledged = 0;
        state->copiesOut = 0;
        return onNak(output, file, state);
    }
    if (state->givenUp == 0) {
        sendEot(output, state, 0);
    }
    return XMODEM_STEP_OK;
}

u32 onByte(T_XMODEM_OUTPUT* output, T_XMODEM_FILE* file, T_XMODEM_STATE* state, u8 byte)
{
    state->idleSteps = 0;
    state->idleSeconds = 0;
    if (byte == XMODEM_CAN) {
        ++state->canCount;
        if (state->canCount >= 2) {
            hlvdLogger_addLog("[XMODEM] !!!! Received Cancel Command");
            return finish(file, state, XMODEM_END_CANCELLED);
        }
        return XMODEM_STEP_OK;
    }
    state->canCount = 0;
    switch (state->phase) {
    case XMODEM_PHASE_WAIT_START:
        if (byte == XMODEM_CRC_REQUEST) {
            --state->startsNeeded;
            if (state->startsNeeded <= 0) {
                state->crc = 1;
                return sendNextBlock(output, file, state);
            }
        } else if (byte == XMODEM_NAK) {
            state->crc = 0;
            return sendNextBlock(output, file, state);
        }
        return XMODEM_STEP_OK;
    case XMODEM_PHASE_DATA_OUT: {
        if (byte != XMODEM_ACK && byte != XMODEM_NAK) {
            return XMODEM_STEP_OK;
        }
        if (state->settling != 0) {
            return onSettlingAnswer(output, file, state, byte);
        }
        bool through = false;
        const u32 result = onAnswer(output, file, state, byte, &through);
        return through ? sendNextBlock(output, file, state) : result;
    }
    case XMODEM_PHASE_EOT_OUT: {
        if (byte != XMODEM_ACK && byte != XMODEM_NAK) {
            // The rack speaks: its receiver has ended, and its line tells how.
            return finish(file, state, XMODEM_END_OK);
        }
        if (state->owedEarlier > 0) {
            // The late answer to a copy of the last block, not the EOT's.
            --state->owedEarlier;
            return XMODEM_STEP_OK;
        }
        bool through = false;
        const u32 result = onAnswer(output, file, state, byte, &through);
        return through ? finish(file, state, XMODEM_END_OK) : result;
    }
    default:
        return XMODEM_STEP_OK;
    }
}

u32 onIdle(T_XMODEM_OUTPUT* output, T_XMODEM_FILE* file, T_XMODEM_STATE* state)
{
    ++state->idleSteps;
    if (state->idleSteps < XMODEM_IDLE_STEPS) {
        return XMODEM_STEP_OK;
    }
    state->idleSteps = 0;
    ++state->idleSeconds;
    char line[64];
    std::snprintf(line, sizeof line, "[XMODEM] No Signal... %d(sec)", static_cast<int>(state->idleSeconds));
    hlvdLogger_addLog(line);
    if (state->idleSeconds > XMODEM_IDLE_LIMIT) {
        return abortTransfer(output, file, state, false);
    }
    if (state->settling != 0) {
        if (state->idleSeconds % XMODEM_SETTLE_SECONDS == 0) {
            // A quiet line: the answers given up will not come.
            sendEot(output, state, 0);
        }
    } else if (state->phase == XMODEM_PHASE_DATA_OUT) {
        if (state->acknowledged != 0) {
            // The answers owed for the acknowledged block's copies did not come: on to the next.
            return sendNextBlock(output, file, state, state->copiesOut);
        }
        resendCurrent(output, state);
    } else if (state->phase == XMODEM_PHASE_EOT_OUT) {
        if (state->acknowledged != 0) {
            // The EOT has its ACK; the answers to its copies did not come.
            return finish(file, state, XMODEM_END_OK);
        }
        if (state->idleSeconds % XMODEM_EOT_RESEND_SECONDS == 0) {
            // Answers still owed for the last block's copies are given up with the resend.
            state->owedEarlier = 0;
            resendCurrent(output, state);
        }
    }
    return XMODEM_STEP_OK;
}

} // namespace

u32 xmodem_sendInit(T_XMODEM_FILE* file, T_XMODEM_STATE* state, u32 mode, const char* path, u32* size)
{
    if (file == nullptr || state == nullptr || path == nullptr || size == nullptr || mode > XMODEM_MODE_1K) {
        return XMODEM_E_ARGUMENT;
    }
    (void)xmodem_close(file);
    u64 fileSize = 0;
    if (fsw_getSize(&fileSize, path) < 0 || fileSize > 0xFFFFFFFFu) {
        return XMODEM_E_FILE;
    }
    FSW_HANDLE handle = FSW_INVALID_HANDLE;
    if (fsw_open(&handle, path, FSW_OPEN_READ) < 0) {
        return XMODEM_E_FILE;
    }
    file->handle = handle;
    file->open = true;
    *state = T_XMODEM_STATE();
    state->crc = mode != XMODEM_MODE_SUM ? 1 : 0;
    state->oneK = mode == XMODEM_MODE_1K ? 1 : 0;
    state->blockSize = state->oneK != 0 ? 1024 : 128;
    state->packetLength = static_cast<u16>(kHeadLength + state->blockSize + checkLength(state));
    *size = static_cast<u32>(fileSize);
    return 0;
}

u32 xmodem_receiveExec(T_XMODEM_OUTPUT* output, T_XMODEM_FILE* file, T_XMODEM_STATE* state, u8 byte, bool received)
{
    if (output == nullptr || file == nullptr || state == nullptr) {
        return XMODEM_E_ARGUMENT;
    }
    *output = T_XMODEM_OUTPUT();
    if (state->phase == XMODEM_PHASE_ENDED) {
        if (state->endCode >= XMODEM_END_CANCELLED) {
            hlvdLogger_addLog("[XMODEM END ERROR]");
            return state->endCode | XMODEM_E_ABORTED;
        }
        return state->endCode;
    }
    return received ? onByte(output, file, state, byte) : onIdle(output, file, state);
}

u32 xmodem_close(T_XMODEM_FILE* file)
{
    if (file == nullptr) {
        return KLIB_E_FAIL;
    }
    if (!file->open) {
        return 0;
    }
    file->open = false;
    const FSW_ER closed = fsw_close(&file->handle);
    file->handle = FSW_INVALID_HANDLE;
    return closed < 0 ? KLIB_E_FAIL : 0;
}

u32 xmodem_getSentDataByte(const T_XMODEM_STATE* state)
{
    return state == nullptr ? 0 : state->bytesSent;
}

u16 xmodem_crc16(const u8* data, u32 len)
{
    u16 crc = 0;
    for (u32 i = 0; i < len; ++i) {
        crc = static_cast<u16>((crc << 8) ^ kCrcTable.entries[((crc >> 8) ^ data[i]) & 0xFF]);
    }
    return crc;
}

u8 xmodem_sum8(const u8* data, u32 len)
{
    u32 sum = 0;
    for (u32 i = 0; i < len; ++i) {
        sum += data[i];
    }
    return static_cast<u8>(sum);
}

u32 xmodem_writeSum(u8 crc, u8* data, u32 len)
{
    if (crc != 0) {
        KLIB::ByteWriter(data + len, 2).writeU16BE(xmodem_crc16(data, len));
    } else {
        data[len] = xmodem_sum8(data, len);
    }
    return 0;
}

bool xmodem_IsBlockValid(u8 crc, const u8* data, u32 len)
{
    if (crc != 0) {
        return KLIB::ByteReader(data + len, 2).readU16BE() == xmodem_crc16(data, len);
    }
    return data[len] == xmodem_sum8(data, len);
}
