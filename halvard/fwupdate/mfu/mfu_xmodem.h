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
// Every copy of a data packet that went out gets one answer (ACK or NAK) from a receiver on a
// stream: a packet resent after a silence is answered twice, and a receiver may throw away what
// arrives with a repeated packet. So an ACK counts only for the block in flight, and the next
// block goes once every copy of the acknowledged one has had its answer (or after a silence):
// a late ACK and the ACK of its resend move the transfer on by one block, never two.
//
// An answer given up there may still come, and then counts for the next block: the sender runs
// one answer ahead. Mid-file the receiver's block numbers catch what that could spoil; at the
// last block nothing could (a NAK of the last block taken for the EOT's would close a short
// file). So while any answer was given up, the EOT waits behind the last block's ACK until those
// answers have come or the line has been quiet for three seconds; an answer in that wait is the
// last block's own, and a NAK sends the last block again.
//
// The EOT keeps the same books: answers still owed for copies of the last block when the EOT
// went out come first (the receiver answers in order), and only then does an answer count for
// the EOT, whose own copies are counted like a block's. A receiver wants a quiet line behind an
// EOT before it answers (lrzsz's rx waits a second), so a silent EOT is sent again only after
// three idle seconds, not one (answers still owed then are given up). Text from the rack while
// the EOT is out means that its receiver has ended: the transfer ends there, and the rack's
// line decides.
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
const u8 XMODEM_NAK_LIMIT = 25;         // NAKs for the whole transfer; the 25th aborts
const s32 XMODEM_CRC_STARTS = 4;        // 'C' bytes before the first block in CRC mode
const u8 XMODEM_IDLE_STEPS = 10;        // steps without a byte that make one idle "second"
const u8 XMODEM_IDLE_LIMIT = 29;        // idle seconds above this abort the transfer
const u8 XMODEM_EOT_RESEND_SECONDS = 3; // idle seconds before a silent EOT goes out again
const u8 XMODEM_SETTLE_SECONDS = 3;     // quiet seconds that send the EOT while answers were given up

// Phases of the state record.
const u32 XMODEM_PHASE_WAIT_START = 0;
const u32 XMODEM_PHASE_DATA_OUT = 1;
const u32 XMODEM_PHASE_EOT_OUT = 2;
const u32 XMODEM_PHASE_ENDED = 3;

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
    u8 owedEarlier = 0;  // answers owed for copies of the last block, before the EOT's own
    u8 givenUp = 0;      // answers given up for copies of earlier data blocks; they may still come
    u8 settling = 0;     // 1: the last block has its ACK, the EOT waits for the given-up answers
    u32 bytesSent = 0;   // block size per new block, padding included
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
