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

// Silence after which an unanswered packet goes out again: about a second, longer for a receiver
// that answers slowly. Before any answer was timed the pace is unknown: a copy the receiver had
// no time to answer would only queue one more answer behind a slow line, and a receiver that
// lost the first block asks for it again itself.
u32 resendMs(const T_XMODEM_STATE* state)
{
    if (state->answersTimed == 0) {
        return XMODEM_FIRST_RESEND_MS;
    }
    return clampWait(state->slowestMs + XMODEM_ANSWER_MARGIN_MS, XMODEM_RESEND_MS);
}

// The shortest wait after which a receiver NAKs on its own: longer than any answer took (else
// it could not be served), and the shortest receivers have.
u32 ownNakWaitMs(const T_XMODEM_STATE* state)
{
    return state->slowestMs > XMODEM_OWN_NAK_MS ? state->slowestMs : XMODEM_OWN_NAK_MS;
}

bool quietFor(const T_XMODEM_STATE* state, u32 ms)
{
    return state->nowMs - state->newsMs >= ms && state->nowMs - state->copyMs >= ms;
}

// Quiet after which answers still owed are given up for: twice the resend pace (a receiver that
// lost its packet waits for one, and a long wait runs into its own, after which rx reads away the
// next packet).
u32 giveUpMs(const T_XMODEM_STATE* state)
{
    return clampWait(2 * resendMs(state), 2 * XMODEM_RESEND_MS);
}

// Whether answers still owed in some explanation, where another owes none, are given up for. Not
// before the pace is known: a line whose answers take anything up to the window would then hand
// the sender a late answer for the next block's.
bool owedAnswerLate(const T_XMODEM_STATE* state)
{
    return state->answersTimed >= XMODEM_GIVE_UP_ANSWERS && quietFor(state, giveUpMs(state));
}

u32 eotResendMs(const T_XMODEM_STATE* state)
{
    return clampWait(state->slowestMs + XMODEM_ANSWER_MARGIN_MS + XMODEM_EOT_QUIET_MS, XMODEM_EOT_RESEND_MS);
}

// The packet in the buffer goes out (again).
void sendPacket(T_XMODEM_OUTPUT* output, T_XMODEM_STATE* state)
{
    request(output, state->packet, state->packetLength);
    state->copyMs = state->nowMs;
}

// A copy of the data packet out: it goes on the books.
void sendCopy(T_XMODEM_OUTPUT* output, T_XMODEM_STATE* state)
{
    xmodem_booksSent(&state->books, state->nowMs);
    sendPacket(output, state);
}

// Which copy the coming answer answers, when the books know (`sentMs`: when it went out). Once
// answers were given up for, an answer may be one of them late, and every answer after it one
// later than the books think (the sender a block ahead): the pace is not learned any more.
bool knownCopy(const T_XMODEM_STATE* state, u32* sentMs)
{
    return state->gaveUp == 0 && xmodem_booksAnswering(&state->books, sentMs);
}

// An answer to a known copy is timed from it: the pace of the receiver and the line.
void timeAnswer(T_XMODEM_STATE* state, u32 sentMs)
{
    const u32 took = state->nowMs - sentMs;
    state->quickestMs = state->answersTimed == 0 || took < state->quickestMs ? took : state->quickestMs;
    state->answersTimed = static_cast<u8>(state->answersTimed < 0xFF ? state->answersTimed + 1 : state->answersTimed);
    state->answerMs[state->paceAt] = static_cast<u16>(took < XMODEM_WAIT_MAX_MS ? took : XMODEM_WAIT_MAX_MS);
    state->paceAt = static_cast<u8>((state->paceAt + 1) % XMODEM_PACE_ANSWERS);
    state->slowestMs = 0;
    for (u16 answer : state->answerMs) {
        state->slowestMs = answer > state->slowestMs ? answer : state->slowestMs;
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
    state->eotAnswered = 0;
    state->packet[0] = XMODEM_EOT;
    state->packetLength = 1;
    state->phase = XMODEM_PHASE_EOT_OUT;
    sendPacket(output, state);
}

// The next block, or the end of the file: the EOT at once for an empty file, else the last block's
// window.
u32 sendNextBlock(T_XMODEM_OUTPUT* output, T_XMODEM_FILE* file, T_XMODEM_STATE* state)
{
    u8* block = state->packet + kHeadLength;
    u32 got = 0;
    const FSW_ER read = file->open ? fsw_read(block, &got, state->blockSize, &file->handle) : FSW_E_INVAL;
    if (read < 0 || got > state->blockSize) {
        return abortTransfer(output, file, state, true);
    }
    if (got == 0) {
        if (state->bytesSent == 0) {
            sendEot(output, state);
        } else {
            // The last block stays in the packet buffer for its settling copy.
            state->ending = XMODEM_ENDING_WINDOW;
        }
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
    xmodem_booksNextBlock(&state->books);
    state->blockMs = state->nowMs;
    sendCopy(output, state);
    return XMODEM_STEP_OK;
}

// Once the receiver holds the block out in every explanation and all agree on its answers, the
// next block. A receiver that lacks the block has its copy from a NAK or from the silence.
u32 moveOn(T_XMODEM_OUTPUT* output, T_XMODEM_FILE* file, T_XMODEM_STATE* state)
{
    if (state->ending == XMODEM_ENDING_NONE && xmodem_booksThrough(&state->books) && xmodem_booksExact(&state->books) &&
        (state->awaitOwnNak == 0 || state->nowMs - state->awaitSinceMs >= XMODEM_ANSWER_WINDOW_MS)) {
        state->awaitOwnNak = 0;
        return sendNextBlock(output, file, state);
    }
    return XMODEM_STEP_OK;
}

// Copies out for the window have had their answers. Where that settles an answer still owed while
// the pace is unknown, the receiver has waited about as long for a packet as the copy has been out:
// rx, whose wait is 5 or 10 s and a quiet second, reads a block that comes then away, and its NAK
// leaves the next block as much in doubt, block after block. The next block waits for the
// receiver's own NAK, after which it listens again, or for another window.
void expire(T_XMODEM_STATE* state)
{
    const bool exact = xmodem_booksExact(&state->books);
    xmodem_booksExpire(&state->books, state->nowMs, XMODEM_ANSWER_WINDOW_MS);
    if (!exact && xmodem_booksExact(&state->books) && xmodem_booksThrough(&state->books) &&
        state->answersTimed < XMODEM_GIVE_UP_ANSWERS && state->ending == XMODEM_ENDING_NONE) {
        state->awaitOwnNak = 1;
        state->awaitSinceMs = state->nowMs;
    }
}

// Whether a NAK counts towards the transfer's limit. Only refusals do: a NAK that may be the
// receiver's own (its wait ran out; before its first ACK, its start repeated, many of them on a
// slow line) is none. But a receiver that started with 'C' has no NAK for a start: before its
// first ACK every NAK of it counts, and against a limit of their own, so that one that fell back
// to the sum while its start was on a slow line, and refuses every CRC block, ends the transfer
// within about half a minute.
bool takeRefusal(T_XMODEM_STATE* state, u8 kinds, bool startRequest)
{
    if (state->heardAck == 0) {
        if (state->startedCrc == 0 || startRequest) {
            return true;
        }
        ++state->crcStartNaks;
        return state->crcStartNaks < XMODEM_CRC_START_NAK_LIMIT && takeNak(state);
    }
    return (kinds & XMODEM_NAK_OWN) != 0 || takeNak(state);
}

// An ACK or NAK while a data packet is out (a 'C' start request as a NAK).
u32 onDataAnswer(T_XMODEM_OUTPUT* output, T_XMODEM_FILE* file, T_XMODEM_STATE* state, u8 byte, bool startRequest)
{
    expire(state);
    if (byte == XMODEM_NAK && state->ending == XMODEM_ENDING_NONE && xmodem_booksThrough(&state->books)) {
        // The receiver holds the block out and its wait for the next ran out: the next block goes
        // now, while it listens, once the books agree. Before the pace is known, a copy out for
        // longer than any ACK may have taken (and a margin) has had its answer: it reached the
        // receiver before its wait ran out, and the receiver answered it in front of this NAK. On
        // a line whose answers jitter that may be wrong: an answer settled so is given up for, and
        // none is timed from then on.
        state->awaitOwnNak = 0;
        if (state->answersTimed < XMODEM_GIVE_UP_ANSWERS && !xmodem_booksExact(&state->books)) {
            xmodem_booksExpire(&state->books, state->nowMs, state->longestMs + XMODEM_ANSWER_MARGIN_MS);
            if (xmodem_booksExact(&state->books)) {
                state->gaveUp = 1;
            }
        }
        return moveOn(output, file, state);
    }
    if (byte == XMODEM_NAK) {
        // Refused, or the receiver waits for something.
        // A receiver that started with 'C' repeats 'C' for its start, never a NAK.
        const u8 start =
            startRequest ? XMODEM_START_ANY : (state->startedCrc == 0 ? XMODEM_START_BEFORE : XMODEM_START_NEVER);
        const u8 kinds = xmodem_booksNak(&state->books, state->nowMs, ownNakWaitMs(state), state->quickestMs, start);
        if (!takeRefusal(state, kinds, startRequest)) {
            return abortTransfer(output, file, state, false);
        }
        // A copy goes at once only where it is the one way to the block: where a copy may still
        // be on its way, it would only queue one more answer (the silence sends it otherwise, and
        // a NAK that may be the receiver's own does not break that silence: a receiver repeating
        // its start byte while the line lost its block would hold the copy off for ever). A NAK
        // no explanation takes (too soon after the copy to refuse it, too soon after the last
        // answer to be the receiver's own) gets nothing either.
        if (state->ending != XMODEM_ENDING_NONE || xmodem_booksCopyNeeded(&state->books)) {
            sendCopy(output, state);
            state->newsMs = state->nowMs;
        } else if ((kinds & XMODEM_NAK_OWN) == 0) {
            state->newsMs = state->nowMs;
        }
        return XMODEM_STEP_OK;
    }
    state->heardAck = 1;
    // Only ACKs are timed: a NAK may be the receiver's own, and a refusal waits for a quiet line.
    u32 sentMs = 0;
    if (knownCopy(state, &sentMs)) {
        timeAnswer(state, sentMs);
    }
    if (xmodem_booksOldestAnswerable(&state->books, &sentMs) && state->nowMs - sentMs > state->longestMs) {
        state->longestMs = state->nowMs - sentMs;
    }
    (void)xmodem_booksAck(&state->books);
    if (state->ending == XMODEM_ENDING_SETTLING) {
        // Read after the settling copy went out, nothing older waiting: the receiver holds the
        // last block.
        sendEot(output, state);
        return XMODEM_STEP_OK;
    }
    return moveOn(output, file, state);
}

u32 onEotAnswer(T_XMODEM_OUTPUT* output, T_XMODEM_FILE* file, T_XMODEM_STATE* state, u8 byte)
{
    if (byte == XMODEM_ACK) {
        state->eotAnswered = 1; // the rack's line follows
    } else if (byte == XMODEM_NAK) {
        if (state->nowMs - state->copyMs < XMODEM_EOT_QUIET_MS) {
            // EOTs go a quiet second apart (rx takes an EOT inside it for noise): this NAK came
            // too soon to answer the EOT last sent, which the receiver may still take.
            return XMODEM_STEP_OK;
        }
        // Some receivers refuse the first EOT: it goes again at once.
        if (!takeNak(state)) {
            return abortTransfer(output, file, state, false);
        }
        state->eotAnswered = 0;
        sendPacket(output, state);
    }
    return XMODEM_STEP_OK; // anything else: a garbled answer
}

u32 onByte(T_XMODEM_OUTPUT* output, T_XMODEM_FILE* file, T_XMODEM_STATE* state, u8 byte)
{
    state->idleSeconds = 0;
    state->lastByteMs = state->nowMs;
    const bool startRequest = byte == XMODEM_CRC_REQUEST && state->crc != 0 && state->heardAck == 0;
    const bool maybeOwnNak = state->phase == XMODEM_PHASE_DATA_OUT && (byte == XMODEM_NAK || startRequest);
    if (!maybeOwnNak) {
        state->newsMs = state->nowMs; // a NAK's news is weighed by the books
    }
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
                state->startedCrc = 1;
                return sendNextBlock(output, file, state);
            }
        } else if (byte == XMODEM_NAK) {
            state->crc = 0;
            return sendNextBlock(output, file, state);
        }
        return XMODEM_STEP_OK;
    case XMODEM_PHASE_DATA_OUT:
        if (byte == XMODEM_ACK || byte == XMODEM_NAK) {
            return onDataAnswer(output, file, state, byte, false);
        }
        if (byte == XMODEM_CRC_REQUEST) {
            // A receiver that has taken no block yet asks again for the start, as a checksum
            // receiver repeats its NAK (one whose first block the line lost keeps asking).
            return startRequest ? onDataAnswer(output, file, state, XMODEM_NAK, true) : XMODEM_STEP_OK;
        }
        // Perhaps an answer garbled on the line.
        xmodem_booksExpire(&state->books, state->nowMs, XMODEM_ANSWER_WINDOW_MS);
        xmodem_booksGarbled(&state->books);
        return XMODEM_STEP_OK;
    case XMODEM_PHASE_EOT_OUT:
        return onEotAnswer(output, file, state, byte);
    default:
        return XMODEM_STEP_OK;
    }
}

// A step that read nothing: the silence is counted on the clock, and whatever waits for a quiet
// line goes out.
u32 onIdle(T_XMODEM_OUTPUT* output, T_XMODEM_FILE* file, T_XMODEM_STATE* state)
{
    const u32 silentMs = state->nowMs - state->lastByteMs;
    while (state->idleSeconds < silentMs / 1000 && state->idleSeconds <= XMODEM_IDLE_LIMIT) {
        ++state->idleSeconds;
        char line[64];
        std::snprintf(line, sizeof line, "[XMODEM] No Signal... %d(sec)", static_cast<int>(state->idleSeconds));
        hlvdLogger_addLog(line);
    }
    if (state->idleSeconds > XMODEM_IDLE_LIMIT) {
        return abortTransfer(output, file, state, false);
    }
    if (state->phase == XMODEM_PHASE_DATA_OUT) {
        if (state->ending == XMODEM_ENDING_WINDOW) {
            if (state->nowMs - state->blockMs >= XMODEM_ANSWER_WINDOW_MS) {
                // Nothing waits to be read, and every answer to a block before the last has come.
                hlvdLogger_addLog("[XMODEM] The last block once more before the EOT");
                state->ending = XMODEM_ENDING_SETTLING;
                sendCopy(output, state);
            }
            return XMODEM_STEP_OK;
        }
        if (state->ending == XMODEM_ENDING_NONE && xmodem_booksThrough(&state->books)) {
            // Where the explanations differ on whether answers are still owed, answers that have
            // not come within twice the pace never will: they were lost, or the copies read away
            // unanswered (a receiver that found a packet bad). Before the pace is known, and where
            // every explanation owes one, only the window tells.
            expire(state);
            if (!xmodem_booksExact(&state->books) && owedAnswerLate(state) && xmodem_booksSettle(&state->books)) {
                // As after the window, where the quiet and a round trip reach the shortest wait a
                // receiver has: the next block waits for its own NAK.
                state->gaveUp = 1;
                state->awaitOwnNak = giveUpMs(state) + state->slowestMs >= XMODEM_OWN_NAK_MS ? 1 : 0;
                state->awaitSinceMs = state->nowMs;
            }
            return moveOn(output, file, state);
        }
        const bool unanswered = state->ending == XMODEM_ENDING_SETTLING || !xmodem_booksThrough(&state->books);
        if (unanswered && quietFor(state, resendMs(state))) {
            sendCopy(output, state);
        }
    } else if (state->phase == XMODEM_PHASE_EOT_OUT && state->eotAnswered == 0 && quietFor(state, eotResendMs(state))) {
        sendPacket(output, state);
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
    if (state->clockRead == 0) {
        // The silence counts from the first step.
        state->clockRead = 1;
        state->lastByteMs = state->newsMs = state->copyMs = state->nowMs;
    }
    return received ? onByte(output, file, state, byte) : onIdle(output, file, state);
}

void xmodem_sentLate(T_XMODEM_STATE* state, u32 nowMs)
{
    if (state == nullptr) {
        return;
    }
    if (state->blockMs == state->copyMs) {
        state->blockMs = nowMs; // the block's first copy
    }
    state->copyMs = nowMs;
    if (state->phase == XMODEM_PHASE_DATA_OUT && state->books.count > 0) {
        state->books.sentMs[state->books.count - 1] = nowMs;
    }
}

void xmodem_rackAnswered(T_XMODEM_FILE* file, T_XMODEM_STATE* state, bool ok)
{
    if (file == nullptr || state == nullptr || state->phase == XMODEM_PHASE_ENDED) {
        return;
    }
    hlvdLogger_addLog("[XMODEM] The rack answered");
    // An "OK" before the EOT went out says nothing of the image.
    (void)finish(file, state, ok && state->phase == XMODEM_PHASE_EOT_OUT ? XMODEM_END_OK : XMODEM_END_CANCELLED);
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
