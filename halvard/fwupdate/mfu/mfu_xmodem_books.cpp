#include "fwupdate/mfu/mfu_xmodem_books.h"

#include <cstring>

namespace {

// The positions below `position`.
u64 below(u32 position)
{
    return position >= 64 ? ~0ull : (1ull << position) - 1;
}

// The first `copies` copies leave the books.
void leave(T_XMODEM_BOOKS* books, u32 copies)
{
    if (copies == 0) {
        return;
    }
    books->answeredMs = books->sentMs[copies - 1];
    books->answeredAny = 1;
    books->count = static_cast<u8>(books->count - copies);
    std::memmove(books->sentMs, books->sentMs + copies, books->count * sizeof books->sentMs[0]);
}

// The first `copies` copies are taken as answered: explanations still waiting for one of them
// move past them as they were, and the copies leave the books.
void forget(T_XMODEM_BOOKS* books, u32 copies)
{
    const u64 older = below(copies);
    books->lacking = (books->lacking & older) != 0 ? (books->lacking >> copies) | 1 : books->lacking >> copies;
    books->holding = (books->holding & older) != 0 ? (books->holding >> copies) | 1 : books->holding >> copies;
    books->earlier = static_cast<u8>(books->earlier > copies ? books->earlier - copies : 0);
    leave(books, copies);
}

} // namespace

void xmodem_booksSent(T_XMODEM_BOOKS* books, u32 nowMs)
{
    if (books->count >= kXmodemBooksCopies) {
        forget(books, 1);
    }
    books->sentMs[books->count++] = nowMs;
}

void xmodem_booksExpire(T_XMODEM_BOOKS* books, u32 nowMs, u32 windowMs)
{
    u32 overdue = 0;
    while (overdue < books->count && nowMs - books->sentMs[overdue] >= windowMs) {
        ++overdue;
    }
    if (overdue == 0) {
        return;
    }
    // An explanation still waiting for an answer to one of them is no explanation any more, as
    // long as another is left; if none is, the answers came unread (garbled on the line).
    const u64 waiting = below(overdue);
    if (((books->lacking | books->holding) & ~waiting) != 0) {
        books->lacking &= ~waiting;
        books->holding &= ~waiting;
    }
    forget(books, overdue);
}

namespace {

struct Explanations {
    u64 lacking;
    u64 holding;
};

// How many of the copies on the books have been out for as long as the quickest answer took: only
// they can have drawn an answer by `nowMs` (copies go out in order).
u32 arrivedCopies(const T_XMODEM_BOOKS* books, u32 nowMs, u32 quickestMs)
{
    u32 arrived = 0;
    while (arrived < books->count && nowMs - books->sentMs[arrived] >= quickestMs) {
        ++arrived;
    }
    return arrived;
}

// The positions above the lowest of `positions`, up to `last`.
u64 above(u64 positions, u32 last)
{
    if (positions == 0) {
        return 0;
    }
    const u32 first = static_cast<u32>(__builtin_ctzll(positions));
    return first >= last ? 0 : below(last + 1) & ~below(first + 1);
}

// Every explanation, and with it those in which the answers of some copies never came (lost on
// the line, or the copy read away unanswered behind a bad one): the answer coming now may be any
// later copy's (a line can be quicker now than ever before). A copy of the block out whose answer
// never came may have been taken.
Explanations withAnswersMissing(const T_XMODEM_BOOKS* books)
{
    if (books->count == 0) {
        return {books->lacking, books->holding};
    }
    const u64 skippedLacking = above(books->lacking, books->count - 1u);
    const u64 pastTheBlockBefore = ~below(books->earlier + 1u);
    return {books->lacking | skippedLacking,
            books->holding | above(books->holding, books->count - 1u) | (skippedLacking & pastTheBlockBefore)};
}

// The explanations with their next copy answered by an ACK.
Explanations afterAck(const T_XMODEM_BOOKS* books, Explanations before)
{
    const u64 answerable = below(books->count);
    const u64 earlierCopies = below(books->earlier);
    // A copy of the block before is a repeat the receiver drops; a copy of the block out it takes,
    // or drops as a repeat once it holds the block.
    const u64 repeats = (before.lacking & earlierCopies) << 1;
    const u64 taken = ((before.lacking | before.holding) & answerable & ~earlierCopies) << 1;
    return {repeats, taken};
}

// The explanations with their next copy refused: one of the first `arrived`.
Explanations afterRefusal(Explanations before, u32 arrived)
{
    const u64 refusable = below(arrived);
    return {(before.lacking & refusable) << 1, (before.holding & refusable) << 1};
}

} // namespace

bool xmodem_booksAck(T_XMODEM_BOOKS* books)
{
    const Explanations acked = afterAck(books, withAnswersMissing(books));
    if (acked.lacking == 0 && acked.holding == 0) {
        return false;
    }
    books->lacking = acked.lacking;
    books->holding = acked.holding;
    return true;
}

u8 xmodem_booksNak(T_XMODEM_BOOKS* books, u32 nowMs, u32 waitMs, u32 quickestMs, u8 start)
{
    // Each explanation goes on with a copy refused, and as it was where the NAK can be the
    // receiver's own: positions whose last answered copy went out long enough ago (they are the
    // first ones: copies go out in order), or the start before any answer (any time for a 'C').
    u32 own = start == XMODEM_START_ANY ? books->count + 1u : 0;
    while (own <= books->count) {
        const bool started = own > 0 || books->answeredAny != 0;
        const u32 answeredMs = own > 0 ? books->sentMs[own - 1] : books->answeredMs;
        if (started && nowMs - answeredMs < waitMs) {
            break;
        }
        ++own;
    }
    // Before the receiver answered any copy, a NAK of its own is its start byte repeated, which a
    // receiver that started with 'C' never sends.
    const bool noStartRepeat = books->answeredAny == 0 && start == XMODEM_START_NEVER;
    const u64 ownPositions = below(own) & (noStartRepeat ? ~1ull : ~0ull);
    // A copy sent later than the quickest answer took was still on its way: it was not refused.
    const u32 arrived = arrivedCopies(books, nowMs, quickestMs);
    const Explanations refused = afterRefusal(withAnswersMissing(books), arrived);
    const u64 ownLacking = books->lacking & ownPositions;
    const u64 ownHolding = books->holding & ownPositions;
    const u8 kinds = static_cast<u8>(((ownLacking | ownHolding) != 0 ? XMODEM_NAK_OWN : 0) |
                                     ((refused.lacking | refused.holding) != 0 ? XMODEM_NAK_REFUSAL : 0));
    if (kinds != 0) {
        books->lacking = ownLacking | refused.lacking;
        books->holding = ownHolding | refused.holding;
    }
    return kinds;
}

void xmodem_booksGarbled(T_XMODEM_BOOKS* books)
{
    const Explanations before{books->lacking, books->holding};
    const Explanations acked = afterAck(books, before);
    const Explanations refused = afterRefusal(before, books->count);
    books->lacking |= acked.lacking | refused.lacking;
    books->holding |= acked.holding | refused.holding;
}

bool xmodem_booksAnswering(const T_XMODEM_BOOKS* books, u32* sentMs)
{
    // Explanations with every copy answered take no answer.
    const u64 all = (books->lacking | books->holding) & below(books->count);
    if (all == 0 || (all & (all - 1)) != 0) {
        return false;
    }
    const u32 position = static_cast<u32>(__builtin_ctzll(all));
    // With a copy behind it out, the answer may be that one's, the one before it lost on the line
    // (the line may be quicker now than ever before).
    if (position + 1u < books->count) {
        return false;
    }
    *sentMs = books->sentMs[position];
    return true;
}

bool xmodem_booksOldestAnswerable(const T_XMODEM_BOOKS* books, u32* sentMs)
{
    const u64 all = (books->lacking | books->holding) & below(books->count);
    if (all == 0) {
        return false;
    }
    *sentMs = books->sentMs[__builtin_ctzll(all)];
    return true;
}

bool xmodem_booksThrough(const T_XMODEM_BOOKS* books)
{
    return books->lacking == 0;
}

bool xmodem_booksExact(const T_XMODEM_BOOKS* books)
{
    const u64 all = books->lacking | books->holding;
    return (all & (all - 1)) == 0;
}

void xmodem_booksNextBlock(T_XMODEM_BOOKS* books)
{
    // Without an explanation that holds the block (not through) the books start afresh.
    const u32 used = books->holding != 0 ? static_cast<u32>(__builtin_ctzll(books->holding)) : books->count;
    books->lacking = books->holding != 0 ? books->holding >> used : 1;
    books->holding = 0;
    leave(books, used);
    books->earlier = books->count;
}

bool xmodem_booksCopyNeeded(const T_XMODEM_BOOKS* books)
{
    return books->holding == 0 && books->lacking == 1ull << books->count;
}

bool xmodem_booksSettle(T_XMODEM_BOOKS* books)
{
    const u64 answered = 1ull << books->count;
    const u64 all = books->lacking | books->holding;
    if ((all & answered) == 0 || all == answered) {
        return false;
    }
    books->lacking &= answered;
    books->holding &= answered;
    return true;
}
