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

u32 clampWait(u32 ms, u32 least)
{
    return ms < least ? least : (ms > XMODEM_WAIT_MAX_MS ? XMODEM_WAIT_MAX_MS : ms);
}

u32 slowestAndMargin(const T_XMODEM_STATE* state)
{
    return state->slowestMs + XMODEM_ANSWER_MARGIN_MS;
}

// How long after a packet went out no answer to it can still be under way.
u32 settleMs(const T_XMODEM_STATE* state)
{
    return clampWait(slowestAndMargin(state), XMODEM_SETTLE_MS);
}

// Silence after which an unanswered packet goes out again: about a second, longer for a receiver
// that answers slowly (a copy it has not had the time to answer only adds answers).
u32 resendMs(const T_XMODEM_STATE* state)
{
    return clampWait(slowestAndMargin(state), XMODEM_RESEND_MS);
}

// Silence after which an unanswered EOT goes out again: a receiver answers an EOT only after a
// quiet second (rx), and a copy inside that second spoils the EOT.
u32 eotResendMs(const T_XMODEM_STATE* state)
{
    return clampWait(slowestAndMargin(state) + XMODEM_EOT_QUIET_MS, XMODEM_EOT_RESEND_MS);
}

u32 quietMs(const T_XMODEM_STATE* state)
{
    return state->nowMs - state->lastByteMs;
}

u32 sinceCopyMs(const T_XMODEM_STATE* state)
{
    return state->nowMs - state->copyMs;
}

void sendPacket(T_XMODEM_OUTPUT* output, T_XMODEM_STATE* state)
{
    request(output, state->packet, state->packetLength);
    state->copyMs = state->nowMs;
    if (state->copiesOut < 0xFF) {
        ++state->copiesOut;
    }
}

// The packet in the buffer goes out, and its first answer from now on is timed.
void sendTimedPacket(T_XMODEM_OUTPUT* output, T_XMODEM_STATE* state)
{
    state->sentMs = state->nowMs;
    state->timing = 1;
    sendPacket(output, state);
}

// The packet in the buffer goes out for the first time.
void sendNewPacket(T_XMODEM_OUTPUT* output, T_XMODEM_STATE* state)
{
    state->copiesOut = 0;
    state->acknowledged = 0;
    sendTimedPacket(output, state);
}

// A copy of a data packet: its answer may later be taken for another packet's.
void sendCopy(T_XMODEM_OUTPUT* output, T_XMODEM_STATE* state)
{
    state->doubt = 1;
    sendPacket(output, state);
}

void timeAnswer(T_XMODEM_STATE* state)
{
    if (state->timing != 0) {
        state->timing = 0;
        const u32 took = state->nowMs - state->sentMs;
        if (took > state->slowestMs) {
            state->slowestMs = took;
        }
    }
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

// False when this NAK was the last the transfer allows.
bool takeNak(T_XMODEM_STATE* state)
{
    if (state->naksLeft > 0) {
        --state->naksLeft;
    }
    return state->naksLeft > 0;
}

void sendEot(T_XMODEM_OUTPUT* output, T_XMODEM_STATE* state)
{
    state->ending = XMODEM_ENDING_NONE;
    state->endingAcks = 0;
    state->skip = 0;
    state->packet[0] = XMODEM_EOT;
    state->packetLength = 1;
    state->phase = XMODEM_PHASE_EOT_OUT;
    sendNewPacket(output, state);
}

// The last block (still in the packet buffer) once more, once nothing sent before can still be
// answered: what answers it is the receiver's word on the last block.
u32 sendLastBlockAgain(T_XMODEM_OUTPUT* output, T_XMODEM_FILE* file, T_XMODEM_STATE* state)
{
    if (state->rounds >= XMODEM_CONFIRM_ROUNDS) {
        hlvdLogger_addLog("[XMODEM] the receiver never confirmed the last block");
        return abortTransfer(output, file, state, false);
    }
    ++state->rounds;
    char line[64];
    std::snprintf(line, sizeof line, "[XMODEM] Last block again before the EOT (%d)", static_cast<int>(state->rounds));
    hlvdLogger_addLog(line);
    state->ending = XMODEM_ENDING_COPY_OUT;
    state->endingAcks = 0;
    state->copyAnswers = 0;
    state->skip = 0;
    sendTimedPacket(output, state);
    return XMODEM_STEP_OK;
}

u32 sendNextBlock(T_XMODEM_OUTPUT* output, T_XMODEM_FILE* file, T_XMODEM_STATE* state)
{
    u8* block = state->packet + kHeadLength;
    u32 got = 0;
    const FSW_ER read = file->open ? fsw_read(block, &got, state->blockSize, &file->handle) : FSW_E_INVAL;
    if (read < 0 || got > state->blockSize) {
        return abortTransfer(output, file, state, true);
    }
    if (got == 0) {
        if (state->doubt != 0 && state->bytesSent > 0) {
            // The last block stays in the packet buffer for the copy that settles the end.
            state->ending = XMODEM_ENDING_QUIET;
            return XMODEM_STEP_OK;
        }
        sendEot(output, state);
        return XMODEM_STEP_OK;
    }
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

// An ACK or NAK for the data packet out, by the books.
u32 onDataAnswer(T_XMODEM_OUTPUT* output, T_XMODEM_FILE* file, T_XMODEM_STATE* state, u8 byte)
{
    if (byte == XMODEM_NAK && state->crc == 0 && state->heardAck == 0) {
        // Perhaps the receiver's start byte, repeated while the first block was under way: it
        // gets a copy but is not counted as an answer (nor timed: the block's first answer is
        // timed from its first copy, which no answer can be slower than).
        if (!takeNak(state)) {
            return abortTransfer(output, file, state, false);
        }
        sendCopy(output, state);
        return XMODEM_STEP_OK;
    }
    if (byte == XMODEM_ACK) {
        state->heardAck = 1;
    }
    timeAnswer(state);
    countAnswer(state);
    if (state->waiting > state->copiesOut) {
        // More answers wait than there are copies left to answer: the books are off.
        state->doubt = 1;
    }
    if (state->acknowledged != 0) {
        // The answer to a copy of the packet already acknowledged: it moves nothing on.
        return state->copiesOut == 0 ? sendNextBlock(output, file, state) : XMODEM_STEP_OK;
    }
    if (byte == XMODEM_NAK) {
        if (!takeNak(state)) {
            return abortTransfer(output, file, state, false);
        }
        sendCopy(output, state);
        return XMODEM_STEP_OK;
    }
    if (state->copiesOut == 0) {
        return sendNextBlock(output, file, state);
    }
    state->acknowledged = 1;
    return XMODEM_STEP_OK;
}

// A byte while the end of a transfer in doubt is settled. Bytes that came together with an
// answer already judged (a receiver answering twice, a stray byte behind an answer) are no answer
// of their own.
u32 onEndingByte(T_XMODEM_OUTPUT* output, T_XMODEM_FILE* file, T_XMODEM_STATE* state, u8 byte)
{
    if (byte == XMODEM_NAK && !takeNak(state)) {
        return abortTransfer(output, file, state, false);
    }
    if (state->ending != XMODEM_ENDING_COPY_OUT) {
        return XMODEM_STEP_OK; // answers to what went before, still under way
    }
    if (state->skip > 0) {
        --state->skip;
        return XMODEM_STEP_OK;
    }
    const bool first = state->copyAnswers == 0;
    if (state->copyAnswers < 0xFF) {
        ++state->copyAnswers;
    }
    if (first) {
        state->skip = state->waiting;
        timeAnswer(state);
    }
    if (byte == XMODEM_ACK) {
        ++state->endingAcks;
        return XMODEM_STEP_OK;
    }
    if (byte == XMODEM_NAK) {
        if (!first && state->endingAcks > 0) {
            // The copy's own answer was an ACK: the NAK after it is the receiver asking for the
            // next packet (its wait ran out before ours). A second copy answered the same way
            // settles it, so that one stray ACK cannot: the EOT goes.
            ++state->confirmations;
            if (state->confirmations >= 2) {
                sendEot(output, state);
                state->skip = state->waiting;
                return XMODEM_STEP_OK;
            }
        } else {
            state->confirmations = 0;
        }
        // The receiver wants the last block: it goes again at once, and its answers are judged
        // anew (what came with this NAK is no answer to it).
        const u32 result = sendLastBlockAgain(output, file, state);
        state->skip = state->waiting;
        return result;
    }
    // Noise or a start byte: the last block again once nothing sent can still be answered.
    state->confirmations = 0;
    state->ending = XMODEM_ENDING_QUIET;
    return XMODEM_STEP_OK;
}

u32 onEotAnswer(T_XMODEM_OUTPUT* output, T_XMODEM_FILE* file, T_XMODEM_STATE* state, u8 byte)
{
    if (byte != XMODEM_ACK && byte != XMODEM_NAK) {
        return XMODEM_STEP_OK; // a garbled answer, or the rack's text under way
    }
    if (byte == XMODEM_NAK && !takeNak(state)) {
        return abortTransfer(output, file, state, false);
    }
    if (state->skip > 0) {
        --state->skip; // came with an answer already judged
        return XMODEM_STEP_OK;
    }
    timeAnswer(state);
    if (byte == XMODEM_ACK) {
        if (state->doubt == 0) {
            return finish(file, state, XMODEM_END_OK);
        }
        ++state->endingAcks;
        return XMODEM_STEP_OK;
    }
    // The receiver wants the EOT again (some refuse the first); its answers are judged anew.
    state->endingAcks = 0;
    state->skip = state->waiting;
    sendTimedPacket(output, state);
    return XMODEM_STEP_OK;
}

u32 onByte(T_XMODEM_OUTPUT* output, T_XMODEM_FILE* file, T_XMODEM_STATE* state, u8 byte)
{
    state->idleSteps = 0;
    state->idleSeconds = 0;
    state->lastByteMs = state->nowMs;
    if (byte == XMODEM_CAN) {
        ++state->canCount;
        if (state->canCount >= 2) {
            hlvdLogger_addLog("[XMODEM] !!!! Received Cancel Command");
            return finish(file, state, XMODEM_END_CANCELLED);
        }
        return XMODEM_STEP_OK;
    }
    state->canCount = 0;
    xmodem_tailAdd(&state->tail, byte);
    const u32 word = xmodem_tailAnswerWord(&state->tail, state->phase == XMODEM_PHASE_EOT_OUT);
    if (word != 0) {
        // The rack speaks: its receiver has ended, and its line tells how.
        hlvdLogger_addLog("[XMODEM] The rack answered");
        return finish(file, state, word == 2 ? XMODEM_END_OK : XMODEM_END_CANCELLED);
    }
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
    case XMODEM_PHASE_DATA_OUT:
        if (byte != XMODEM_ACK && byte != XMODEM_NAK) {
            // A start byte after the first block, noise or text: the line is not clean, and the
            // answer to the packet out may have been garbled (what follows is not its time).
            state->doubt = 1;
            state->timing = 0;
        }
        if (state->ending != XMODEM_ENDING_NONE) {
            return onEndingByte(output, file, state, byte);
        }
        return byte == XMODEM_ACK || byte == XMODEM_NAK ? onDataAnswer(output, file, state, byte) : XMODEM_STEP_OK;
    case XMODEM_PHASE_EOT_OUT:
        return onEotAnswer(output, file, state, byte);
    default:
        return XMODEM_STEP_OK;
    }
}

u32 onIdle(T_XMODEM_OUTPUT* output, T_XMODEM_FILE* file, T_XMODEM_STATE* state)
{
    ++state->idleSteps;
    if (state->idleSteps >= XMODEM_IDLE_STEPS) {
        state->idleSteps = 0;
        ++state->idleSeconds;
        char line[64];
        std::snprintf(line, sizeof line, "[XMODEM] No Signal... %d(sec)", static_cast<int>(state->idleSeconds));
        hlvdLogger_addLog(line);
        if (state->idleSeconds > XMODEM_IDLE_LIMIT) {
            return abortTransfer(output, file, state, false);
        }
    }
    const u32 quiet = quietMs(state);
    if (state->phase == XMODEM_PHASE_DATA_OUT && state->ending == XMODEM_ENDING_NONE) {
        if (state->acknowledged != 0) {
            if (sinceCopyMs(state) >= settleMs(state)) {
                // The answers owed for the acknowledged block's copies did not come: on to the
                // next, with the books in doubt (they may still come).
                state->doubt = 1;
                return sendNextBlock(output, file, state);
            }
        } else if (quiet >= resendMs(state) && sinceCopyMs(state) >= resendMs(state)) {
            sendCopy(output, state);
        }
    } else if (state->phase == XMODEM_PHASE_EOT_OUT && state->endingAcks == 0 && quiet >= eotResendMs(state) &&
               sinceCopyMs(state) >= eotResendMs(state)) {
        state->timing = 0;
        sendPacket(output, state);
    }
    return XMODEM_STEP_OK;
}

// After each step: the end of a transfer in doubt, once its waits are over.
u32 settleEnd(T_XMODEM_OUTPUT* output, T_XMODEM_FILE* file, T_XMODEM_STATE* state)
{
    const u32 settle = settleMs(state);
    if (state->phase == XMODEM_PHASE_DATA_OUT) {
        if (state->ending == XMODEM_ENDING_COPY_OUT) {
            if (state->endingAcks > 0 && sinceCopyMs(state) >= settle) {
                // The copy drew ACKs and nothing else: the receiver holds the last block.
                sendEot(output, state);
                return XMODEM_STEP_OK;
            }
            if (state->copyAnswers == 0 && sinceCopyMs(state) >= settle) {
                // No answer to the copy at all: perhaps the receiver never saw it, or its answers
                // take longer than any seen so far (they are waited for that long from now on).
                state->slowestMs = sinceCopyMs(state);
                return sendLastBlockAgain(output, file, state);
            }
        } else if (state->ending == XMODEM_ENDING_QUIET && sinceCopyMs(state) >= settle) {
            // Whatever answered what was sent has come: the copy's answers will be its own.
            return sendLastBlockAgain(output, file, state);
        }
    } else if (state->phase == XMODEM_PHASE_EOT_OUT && state->doubt != 0 && state->endingAcks > 0 &&
               sinceCopyMs(state) >= settle) {
        return finish(file, state, XMODEM_END_OK);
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
    const u32 result = received ? onByte(output, file, state, byte) : onIdle(output, file, state);
    if (result != XMODEM_STEP_OK || output->send || state->phase == XMODEM_PHASE_ENDED) {
        return result;
    }
    return settleEnd(output, file, state);
}

void xmodem_tailAdd(T_XMODEM_TEXT_TAIL* tail, u8 byte)
{
    if (byte < 0x20 || byte >= 0x7F) {
        tail->length = 0;
        return;
    }
    if (tail->length == sizeof tail->bytes) {
        std::memmove(tail->bytes, tail->bytes + 1, sizeof tail->bytes - 1);
        --tail->length;
    }
    tail->bytes[tail->length++] = byte;
}

u32 xmodem_tailAnswerWord(const T_XMODEM_TEXT_TAIL* tail, bool okCounts)
{
    const auto endsWith = [tail](const char* word, u32 length) {
        return tail->length >= length && std::memcmp(tail->bytes + tail->length - length, word, length) == 0;
    };
    if (endsWith("ERROR", 5)) {
        return 5;
    }
    return okCounts && endsWith("OK", 2) ? 2 : 0;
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
