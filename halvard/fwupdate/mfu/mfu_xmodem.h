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
// The receiver's answers carry no block number. In mid-file the sender keeps books of what they
// can mean (mfu_xmodem_books.h) and sends the next block only once the receiver holds the block
// out in every explanation of them and all agree on its answers. Where they differ only on an
// answer still owed (lost on the line, or the copy read away behind a bad one), it is given up
// after a quiet of twice the pace, once four answers were timed; from then on no answer is timed,
// since a given-up answer that still comes would make every later one seem quicker than it is.
// Before the pace is known, the window takes it as come, or the receiver's own NAK (one while it
// holds the block out: its wait ran out) once the copy has been out for longer than any ACK may
// have taken and a margin (an answer settled so is given up for, as above). Where an answer was
// given up for or taken as come by the window before the pace was known, the next block waits for
// the receiver's own NAK, or for the window (after a give-up, the window from then): rx waits 5
// or 10 s after its last answer, then reads the line until it has been quiet for a second and
// NAKs, and a block that reaches it while it reads is read away, its NAK leaving the next block
// in doubt again, block after block (13 s a block behind a refused first block). After its own
// NAK it listens again.
// A NAK gets a copy at once only where it is the one way to the block: in every explanation the
// receiver lacks it with no copy on its way. A NAK that comes sooner after a copy than the
// quickest answer ever took cannot refuse that copy: it is the receiver's own (its wait ran out
// while the copy was on its way) or refuses an older one, and a copy would only queue one more
// answer behind a slow line. Before its first ACK a receiver's start byte may come again: a NAK
// of a checksum start before it answered any copy, a 'C' at any time (the rack in front of it may
// have refused copies it never saw); a NAK of a receiver that started with 'C' is a refusal. A NAK
// that may be the receiver's own counts against no limit and does not break the silence after
// which the copy goes. Mid-file, a receiver outside the books' model (its own wait shorter than
// 3 s, a refusal made on the line, an answer slower than twice the pace after a given-up one)
// costs time, never the image: it cancels at a block it cannot take. A receiver whose answers
// queue behind a slow line and that waits less than twice the line's pace per answer may time out
// at each block after one refusal and give up. Behind a line whose answers take longer than the
// receiver's own wait over two (rx waits 5 s: answers 2.5 s late), the rack's own NAKs after a
// refusal leave an owed answer that the quiet gives up only after rx's own wait has run out: each
// block after that costs a resend, the give-up and rx's next NAK. A checksum start whose first
// block is refused several times costs the silence (3 s) for each refusal, since each NAK may be
// its start repeated; one refused or damaged first block costs rx about 7 s, three about 18 s.
// The end is settled apart from the books, on time alone:
//
// Promise: for a receiver whose every answer, and every repeat of it, reaches the sender within
// XMODEM_ANSWER_WINDOW_MS (10 s) of the packet it answers, a transfer that ends well (the rack's
// "OK" behind the EOT) leaves the receiver holding the image byte for byte, whatever its answers
// looked like before. Once the last block has been out for the whole window, every answer to a
// block before it has come; the sender reads everything waiting, sends the last block once more,
// and sends the EOT only on an ACK read after that: an answer to a copy of the last block, which
// a receiver gives only when it holds that block. Until then NAKs get copies of the last block at
// once; what else arrives changes nothing. Every transfer goes this way, so the EOT leaves at
// least the window after the last block first went out.
// Limit: a byte the receiver never sent that reads as ACK (line noise), an answer later than the
// window, or a receiver that takes a block other than the one after the last it took (receivers
// cancel there). A receiver that gives up waiting within the window fails the transfer. The window
// counts from when a packet went into the connection's send ring (xmodem_sentLate: or had room
// there), not from when it left the host. The settling copy waits for a step that read nothing: a
// receiver that never pauses holds it off until the transfer step's own time-out. After the EOT
// only the receiver's bytes count against the idle limit, the rack's text does not: a rack silent
// for longer than that between the EOT's answer and its closing line fails the transfer.
//
// After the EOT the sender answers the receiver (a NAK gets the EOT again at once, silence after
// a while) until the rack's closing line, which the protocol reads: it alone ends a transfer well
// (rackAnswered). The rack's text never reaches the sender; the protocol keeps it for that line.
#include "KLIB/ktypes.h"
#include "fsw/fsw.h"
#include "fwupdate/mfu/mfu_xmodem_books.h"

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
const u8 XMODEM_NAK_LIMIT = 25;           // NAKs for the whole transfer; the 25th aborts
const u8 XMODEM_CRC_START_NAK_LIMIT = 10; // NAKs before the first ACK of a 'C' start; the 10th aborts
const s32 XMODEM_CRC_STARTS = 4;          // 'C' bytes before the first block in CRC mode
const u8 XMODEM_IDLE_LIMIT = 29;          // idle seconds above this abort the transfer
// The waits run on the millisecond clock (steps come faster while bytes arrive):
// - the end: the last block has been out this long before its settling copy goes;
// - an unanswered packet goes out again after a silence of XMODEM_RESEND_MS, or of the slowest of
//   the last XMODEM_PACE_ANSWERS answers timed and XMODEM_ANSWER_MARGIN_MS when that is longer (a
//   copy the receiver had no time to answer only adds answers), or of XMODEM_FIRST_RESEND_MS
//   before any answer was timed; only an ACK is timed, from the copy it answers when the books
//   know which that is (the last copy out);
// - an unanswered EOT after XMODEM_EOT_RESEND_MS, or the slowest answer, the margin and the
//   receiver's quiet second behind an EOT (rx: a copy inside it spoils the EOT) when longer;
// both at most XMODEM_WAIT_MAX_MS.
const u32 XMODEM_ANSWER_WINDOW_MS = 10000;
const u32 XMODEM_RESEND_MS = 1000;
const u32 XMODEM_FIRST_RESEND_MS = 3000; // before any answer was timed
const u32 XMODEM_EOT_RESEND_MS = 3000;
const u32 XMODEM_EOT_QUIET_MS = 1000;
const u32 XMODEM_ANSWER_MARGIN_MS = 500;
const u32 XMODEM_WAIT_MAX_MS = 10000;
const u32 XMODEM_PACE_ANSWERS = 8;
const u32 XMODEM_GIVE_UP_ANSWERS = 4; // answers timed before the pace gives up an owed answer
const u32 XMODEM_OWN_NAK_MS = 3000;   // the shortest wait after which a receiver NAKs on its own

// Phases of the state record.
const u32 XMODEM_PHASE_WAIT_START = 0;
const u32 XMODEM_PHASE_DATA_OUT = 1;
const u32 XMODEM_PHASE_EOT_OUT = 2;
const u32 XMODEM_PHASE_ENDED = 3;

// The end of the file, in the data phase.
const u8 XMODEM_ENDING_NONE = 0;
const u8 XMODEM_ENDING_WINDOW = 1;   // the last block is through: its window runs
const u8 XMODEM_ENDING_SETTLING = 2; // the settling copy is out: an ACK read now sends the EOT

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

struct T_XMODEM_STATE {
    u32 phase = XMODEM_PHASE_WAIT_START;
    u8 idleSeconds = 0; // whole seconds without a received byte
    u8 canCount = 0;    // CAN bytes received in a row
    u8 crc = 0;         // 1: CRC-16 in use, 0: 8-bit sum
    u8 oneK = 0;        // 1: 1024-byte blocks
    u16 packetLength = 0;
    u16 blockSize = 0;
    u8 blockNumber = 1; // number of the next block
    u8 naksLeft = XMODEM_NAK_LIMIT;
    u8 heardAck = 0; // 1 once an ACK came: NAKs count against the limit from then on
    T_XMODEM_BOOKS books;
    u8 ending = XMODEM_ENDING_NONE;
    u8 eotAnswered = 0;                     // an ACK came since the EOT last went out
    u8 clockRead = 0;                       // 1 once a step has read the clock
    u32 blockMs = 0;                        // when the block out first went out
    u32 copyMs = 0;                         // when the last copy of the packet out went out
    u32 lastByteMs = 0;                     // when the last byte came
    u32 newsMs = 0;                         // ... the last but a NAK that may be the receiver's own
    u8 gaveUp = 0;                          // 1 once answers were given up for: none is timed from then on
    u8 awaitOwnNak = 0;                     // 1 while the next block waits for the receiver's own NAK
    u32 awaitSinceMs = 0;                   // ... since the answers still owed were taken as come
    u32 slowestMs = 0;                      // how long the slowest of the last answers timed took
    u32 quickestMs = 0;                     // how long the quickest answer timed took
    u32 longestMs = 0;                      // the longest an ACK may have taken (from the oldest copy it can answer)
    u8 answersTimed = 0;                    // answers timed (up to 255)
    u8 startedCrc = 0;                      // 1 when the receiver started the transfer with 'C'
    u8 crcStartNaks = 0;                    // NAKs of a 'C' start before its first ACK
    u16 answerMs[XMODEM_PACE_ANSWERS] = {}; // how long each of them took
    u8 paceAt = 0;                          // where the next goes
    u32 nowMs = 0;                          // the millisecond clock, set by the caller before each step
    u32 bytesSent = 0;                      // block size per new block, padding included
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

// The packet the last step asked to send went out only at `nowMs` (the send ring had no room for
// it before): its waits count from then.
void xmodem_sentLate(T_XMODEM_STATE* state, u32 nowMs);

// The rack's closing line ended the transfer (`ok`: its "OK"): the file is closed and the engine
// ended (end code XMODEM_END_OK for an "OK" once the EOT is out, else XMODEM_END_CANCELLED).
// Nothing when it has ended already.
void xmodem_rackAnswered(T_XMODEM_FILE* file, T_XMODEM_STATE* state, bool ok);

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
