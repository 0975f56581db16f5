#pragma once
// The XMODEM sender's step engine: plain functions over a state record that the transfer object
// owns. Three variants: 128-byte blocks with an 8-bit sum, 128-byte blocks with CRC-16, and
// 1024-byte blocks with CRC-16; the receiver's start character ('C' or NAK) decides the check.
//
// Packet: SOH (128) or STX (1024), block number (1, 2, ... wrapping 255 -> 0), its ones'
// complement, the block padded with 0x1A, then one sum byte or the CRC-16/XMODEM (polynomial
// 0x1021, initial 0) most significant byte first. The end of the file is the single byte EOT.
//
// The engine is stepped from outside with at most one received byte per step and hands back at
// most one packet to send; it never touches a socket.
//
// The receiver's answers carry no block number, so the sender keeps books: every copy of a
// packet that went out is owed one answer, an ACK counts for a packet only once the answers of
// its copies have come, and answers still owed are given up once they could no longer be under
// way (longer than any answer took so far). On a clean line the books are exact. Where they may
// have drifted nothing is lost in mid-file: a repeated block is acknowledged and dropped by the
// receiver, a skipped one makes it cancel. Only the end can be fooled: a NAK of the last block
// taken for the EOT's would close a file one block short. So the EOT goes out at once only when
// nothing ever put the books in doubt (a copy sent, more answers waiting than packets out, a
// start byte or a stray byte after the first block; in checksum mode a NAK before the first ACK
// may be a start byte and is not counted as an answer). Otherwise the sender waits until nothing
// it sent can still be answered, sends the last block once more, and sends the EOT when that
// copy drew ACKs and nothing else for as long; the EOT's answers are judged the same way. Bytes
// that came together with an answer already judged (a receiver answering twice) are none of
// their own. A receiver whose wait for a packet runs out before that time answers the copy with
// an ACK and then a NAK: twice so, and the EOT goes.
//
// The rack's text ends the transfer: "ERROR" at any time (its receiver gave up), "OK" once the
// EOT is out; the protocol reads the rest of that line.
#include "KLIB/ktypes.h"
#include "fsw/fsw.h"

const u8 XMODEM_SOH = 0x01;
const u8 XMODEM_STX = 0x02;
const u8 XMODEM_EOT = 0x04;
const u8 XMODEM_ACK = 0x06;
const u8 XMODEM_NAK = 0x15;
const u8 XMODEM_CAN = 0x18;
const u8 XMODEM_CRC_REQUEST = 'C';
const u8 XMODEM_PAD = 0x1A;

const u32 XMODEM_MODE_SUM = 0;
const u32 XMODEM_MODE_CRC = 1;
const u32 XMODEM_MODE_1K = 2;

const u32 XMODEM_PACKET_MAX = 3 + 1024 + 2;
const u8 XMODEM_NAK_LIMIT = 25;  // NAKs for the whole transfer; the 25th aborts
const s32 XMODEM_CRC_STARTS = 4; // 'C' bytes before the first block in CRC mode
const u8 XMODEM_IDLE_STEPS = 10; // steps without a byte that make one idle "second"
const u8 XMODEM_IDLE_LIMIT = 29; // idle seconds above this abort the transfer
// The waits of the books run on the millisecond clock (steps come faster while bytes arrive):
// - an unanswered packet goes out again after a silence of XMODEM_RESEND_MS, or of the slowest
//   answer seen and XMODEM_ANSWER_MARGIN_MS when that is longer;
// - an unanswered EOT after XMODEM_EOT_RESEND_MS, or the slowest answer, the margin and the
//   receiver's quiet second behind an EOT when that is longer;
// - no answer is taken to be still under way after the slowest answer seen and the margin, but
//   never less than XMODEM_SETTLE_MS (a line may hold an answer three seconds);
// all of them at most XMODEM_WAIT_MAX_MS.
const u32 XMODEM_RESEND_MS = 1000;
const u32 XMODEM_EOT_RESEND_MS = 3000;
const u32 XMODEM_EOT_QUIET_MS = 1000;
const u32 XMODEM_SETTLE_MS = 3500;
const u32 XMODEM_ANSWER_MARGIN_MS = 500;
const u32 XMODEM_WAIT_MAX_MS = 10000;
const u8 XMODEM_CONFIRM_ROUNDS = 8; // copies of the last block that may fail to settle the end

// Phases of the state record.
const u32 XMODEM_PHASE_WAIT_START = 0;
const u32 XMODEM_PHASE_DATA_OUT = 1;
const u32 XMODEM_PHASE_EOT_OUT = 2;
const u32 XMODEM_PHASE_ENDED = 3;

// How the end of a transfer in doubt is made certain.
const u8 XMODEM_ENDING_NONE = 0;
const u8 XMODEM_ENDING_QUIET = 1;    // the last block is through; waiting until nothing sent can still be answered
const u8 XMODEM_ENDING_COPY_OUT = 2; // the last block sent once more; its answers are judged

// End codes.
const u32 XMODEM_END_OK = 0;
const u32 XMODEM_END_CANCELLED = 2;
const u32 XMODEM_END_CLOSE_FAILED = 3;

// Step results and failures.
const u32 XMODEM_STEP_OK = 1;
const u32 XMODEM_E_ABORTED = 0x80000000u;
const u32 XMODEM_E_ARGUMENT = 0x80000001u;
const u32 XMODEM_E_FILE = 0x80000002u;

// The image being sent.
struct T_XMODEM_FILE {
    FSW_HANDLE handle = FSW_INVALID_HANDLE;
    bool open = false;
};

// The last text bytes received (printable ASCII), to find the rack's answer words in.
struct T_XMODEM_TEXT_TAIL {
    u8 bytes[5] = {};
    u8 length = 0;
};

// Adds a received byte: text is kept (the oldest dropped), anything else empties the tail.
void xmodem_tailAdd(T_XMODEM_TEXT_TAIL* tail, u8 byte);
// The length of the rack's answer word ("ERROR", or "OK" when okCounts) that ends the tail, or 0.
u32 xmodem_tailAnswerWord(const T_XMODEM_TEXT_TAIL* tail, bool okCounts);

struct T_XMODEM_STATE {
    u32 phase = XMODEM_PHASE_WAIT_START;
    u8 idleSteps = 0;   // steps without a received byte, 0..9
    u8 idleSeconds = 0; // groups of ten idle steps, reset by any received byte
    u8 canCount = 0;    // CAN bytes received in a row
    u8 crc = 0;         // 1: CRC-16 in use, 0: 8-bit sum
    u8 oneK = 0;        // 1: 1024-byte blocks
    u16 packetLength = 0;
    u16 blockSize = 0;
    u8 blockNumber = 1; // number of the next block
    u8 naksLeft = XMODEM_NAK_LIMIT;
    u8 copiesOut = 0;    // copies of the current packet sent and not yet answered
    u8 acknowledged = 0; // 1: the current packet has its ACK; answers for its copies are owed
    u8 heardAck = 0;     // 1 once any ACK came: before that a NAK may be the receiver's start byte
    u8 doubt = 0;        // 1 once anything left the books in doubt: the end is then made certain
    u8 ending = XMODEM_ENDING_NONE;
    u8 endingAcks = 0;    // ACKs to the last packet sent while ending (the last block's copy or the EOT)
    u8 rounds = 0;        // copies of the last block sent to settle the end
    u8 copyAnswers = 0;   // answers to the last block's copy out
    u8 confirmations = 0; // copies in a row answered by an ACK and then a NAK
    u8 skip = 0;          // bytes still to come that came together with an answer already judged
    u8 timing = 0;        // 1 until the first answer to the packet out has been timed
    u32 sentMs = 0;       // when the packet out first went out
    u32 copyMs = 0;       // when the last copy of it went out
    u32 lastByteMs = 0;   // when the last byte came
    u32 slowestMs = 0;    // how long the slowest first answer took
    // Set by the caller before each step: the millisecond clock, and the received bytes known to
    // wait behind this step's.
    u32 nowMs = 0;
    u8 waiting = 0;
    T_XMODEM_TEXT_TAIL tail;
    u32 bytesSent = 0; // block size per new block, padding included
    u8 packet[XMODEM_PACKET_MAX] = {};
    u32 endCode = XMODEM_END_OK;
    s32 startsNeeded = XMODEM_CRC_STARTS;
};

// What a step wants sent (data points into the state record or to a constant).
struct T_XMODEM_OUTPUT {
    bool send = false;
    const u8* data = nullptr;
    u32 length = 0;
};

// Opens the image, records its size and sets the record up for `mode` (0 sum, 1 CRC, 2 1K).
// XMODEM_E_ARGUMENT for a null path or size or a mode above 2; XMODEM_E_FILE when the file
// cannot be sized (or is 4 GiB or more) or opened.
[[nodiscard]] u32 xmodem_sendInit(T_XMODEM_FILE* file, T_XMODEM_STATE* state, u32 mode, const char* path, u32* size);

// One step with the byte (when `received`) or an idle step. XMODEM_STEP_OK, XMODEM_E_ABORTED
// when the transfer aborts in this step; once ended, the end code (XMODEM_E_ABORTED added for
// codes of 2 and above).
u32 xmodem_receiveExec(T_XMODEM_OUTPUT* output, T_XMODEM_FILE* file, T_XMODEM_STATE* state, u8 byte, bool received);

// Closes the file when open: 0, or 0x80000000 for null or a failed close.
u32 xmodem_close(T_XMODEM_FILE* file);

u32 xmodem_getSentDataByte(const T_XMODEM_STATE* state);

// Appends the check of `len` data bytes behind them (one sum byte, or the CRC high byte first).
u32 xmodem_writeSum(u8 crc, u8* data, u32 len);

// Whether the check bytes behind `len` data bytes match them (the receiving side's test).
bool xmodem_IsBlockValid(u8 crc, const u8* data, u32 len);

u16 xmodem_crc16(const u8* data, u32 len);
u8 xmodem_sum8(const u8* data, u32 len);
