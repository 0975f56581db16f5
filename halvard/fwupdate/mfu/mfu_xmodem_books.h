#pragma once
// The XMODEM sender's books: what the receiver's answers say about the block out.
//
// The answers carry no block number, and a slow line brings answers to copies sent long ago, so
// the books keep every explanation of the answers that a plain receiver allows:
// - every copy of a packet that went out draws at most one answer, in the order the copies went
//   out: an answer may never come (lost on the line, or the copy read away unanswered behind a bad
//   one), so an answer may be any later copy's, and a copy of the block out whose answer never
//   came may have been taken;
// - an ACK answers a copy of the block the receiver wants (it takes the block) or of the block
//   before (a repeat, which it drops);
// - a NAK answers any copy (it was refused) or none at all: the receiver's start byte repeated
//   (a checksum start's NAK before it answered any copy; a 'C', which the sender takes as a NAK,
//   at any time before the receiver took a block, since the rack may have refused copies on the
//   line that the receiver never saw; a receiver that started with 'C' repeats no NAK), or its
//   own NAK after a wait for a packet. Such a wait is longer
//   than any answer takes (else the receiver could not be served at all) and than a second: the
//   NAK comes that long after the last copy the receiver had answered went out, or it is no wait's
//   (receivers wait 3 to 10 s; one that refuses a block may wait a quiet second first). A NAK
//   refuses only a copy that went out at least as long before it came as the quickest answer took
//   (a copy sent later was still on its way).
// An explanation is how many of the copies on the books its answers have used up, and whether the
// receiver holds the block out. The sender sends the next block only when every explanation has
// the receiver holding the block out, and has had the same answers (else an answer still owed
// would later pass for the next block's, and every block after would need one answer more): a
// plain receiver then never meets a block it cannot take. Where the explanations differ only on an
// answer still owed, the sender may give it up (xmodem_booksSettle) after a quiet while.
// A byte that is no answer may be an answer garbled on the line, of either kind, or noise. Answers
// the books cannot explain (an ACK with no copy left to answer: a receiver answering twice)
// change nothing.
//
// Every answer comes within the sender's window of the copy it answers: an explanation still
// waiting for an answer to an older copy is none, while another is left (else the answer came
// unread, garbled on the line, and the explanations move on past it as they were).
//
// The copies on the books are the unanswered ones of the block before (they went out first) and
// those of the block out; an explanation is a bit at the position of the next copy it waits an
// answer for. At most kXmodemBooksCopies copies are kept: beyond, the oldest is taken as answered.
#include "KLIB/ktypes.h"

const u8 kXmodemBooksCopies = 62;

struct T_XMODEM_BOOKS {
    u64 lacking = 1;                     // explanations in which the receiver lacks the block out, by position
    u64 holding = 0;                     // explanations in which it holds the block out
    u8 earlier = 0;                      // copies of the block before on the books (positions below it)
    u8 count = 0;                        // copies on the books
    u32 sentMs[kXmodemBooksCopies] = {}; // when each copy went out
    u32 answeredMs = 0;                  // when the last copy off the books went out
    u8 answeredAny = 0;                  // 1 once a copy left the books
};

// A copy of the block out went out at `nowMs`.
void xmodem_booksSent(T_XMODEM_BOOKS* books, u32 nowMs);
// Copies that went out `windowMs` or more before `nowMs` have had their answers.
void xmodem_booksExpire(T_XMODEM_BOOKS* books, u32 nowMs, u32 windowMs);
// An ACK came: false when no explanation has a copy it can answer (nothing changes then).
bool xmodem_booksAck(T_XMODEM_BOOKS* books);
// What a NAK can be, by the explanations that take it (bits of xmodem_booksNak's result).
const u8 XMODEM_NAK_OWN = 1;     // the receiver's own: its start repeated, or its wait ran out
const u8 XMODEM_NAK_REFUSAL = 2; // a copy refused
// A NAK came at `nowMs`; a receiver's own NAK comes no sooner than `waitMs` after the last copy
// it answered went out, and no answer came sooner than `quickestMs` after its copy went out.
// `start` says whether the byte may be the receiver's start byte repeated (XMODEM_START_*).
const u8 XMODEM_START_NEVER = 0;  // a NAK of a receiver that started with 'C'
const u8 XMODEM_START_BEFORE = 1; // a NAK of a checksum start: before the receiver answered any copy
// A 'C' before the receiver took a block: at any time, since the rack in front of it may have
// refused copies it never saw.
const u8 XMODEM_START_ANY = 2;
u8 xmodem_booksNak(T_XMODEM_BOOKS* books, u32 nowMs, u32 waitMs, u32 quickestMs, u8 start);
// A byte came that is no answer: perhaps one garbled on the line, of either kind, perhaps noise.
void xmodem_booksGarbled(T_XMODEM_BOOKS* books);
// Whether the coming answer answers a known copy: every explanation that can take an answer waits
// for the same copy's, the last on the books. When it went out.
bool xmodem_booksAnswering(const T_XMODEM_BOOKS* books, u32* sentMs);
// Whether an answer coming now can answer a copy on the books: when the oldest it can answer went
// out (an answer may be any later copy's, the one before it lost).
bool xmodem_booksOldestAnswerable(const T_XMODEM_BOOKS* books, u32* sentMs);
// Whether the receiver holds the block out in every explanation.
bool xmodem_booksThrough(const T_XMODEM_BOOKS* books);
// Whether every explanation has had the same answers: then none of the next block's is in doubt.
bool xmodem_booksExact(const T_XMODEM_BOOKS* books);
// Whether every explanation has the receiver lacking the block out with every copy of it
// answered: only a copy can bring it the block.
bool xmodem_booksCopyNeeded(const T_XMODEM_BOOKS* books);
// The answers still owed did not come within the receiver's pace: the explanations waiting for
// them go, while one that waits for none is left. Whether any went.
bool xmodem_booksSettle(T_XMODEM_BOOKS* books);
// The next block goes out (only when through): the unanswered copies of the block out become the
// copies of the block before.
void xmodem_booksNextBlock(T_XMODEM_BOOKS* books);
