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

// Every explanation with its next copy answered by an ACK.
Explanations afterAck(const T_XMODEM_BOOKS* books)
{
    const u64 answerable = below(books->count);
    const u64 earlierCopies = below(books->earlier);
    // A copy of the block before is a repeat the receiver drops; a copy of the block out it takes,
    // or drops as a repeat once it holds the block.
    const u64 repeats = (books->lacking & earlierCopies) << 1;
    const u64 taken = ((books->lacking | books->holding) & answerable & ~earlierCopies) << 1;
    return {repeats, taken};
}

// Every explanation with its next copy refused.
Explanations afterRefusal(const T_XMODEM_BOOKS* books)
{
    const u64 onTheBooks = below(books->count + 1u);
    return {(books->lacking << 1) & onTheBooks, (books->holding << 1) & onTheBooks};
}

} // namespace

bool xmodem_booksAck(T_XMODEM_BOOKS* books)
{
    const Explanations acked = afterAck(books);
    if (acked.lacking == 0 && acked.holding == 0) {
        return false;
    }
    books->lacking = acked.lacking;
    books->holding = acked.holding;
    return true;
}

void xmodem_booksNak(T_XMODEM_BOOKS* books, u32 nowMs, u32 waitMs)
{
    // Each explanation goes on with its next copy refused, and as it was where the NAK can be the
    // receiver's own: positions whose last answered copy went out long enough ago (they are the
    // first ones: copies go out in order), or the start before any answer.
    u32 own = 0;
    while (own <= books->count) {
        const bool started = own > 0 || books->answeredAny != 0;
        const u32 answeredMs = own > 0 ? books->sentMs[own - 1] : books->answeredMs;
        if (started && nowMs - answeredMs < waitMs) {
            break;
        }
        ++own;
    }
    const Explanations refused = afterRefusal(books);
    const u64 lacking = (books->lacking & below(own)) | refused.lacking;
    const u64 holding = (books->holding & below(own)) | refused.holding;
    if (lacking != 0 || holding != 0) {
        books->lacking = lacking;
        books->holding = holding;
    }
}

void xmodem_booksGarbled(T_XMODEM_BOOKS* books)
{
    const Explanations acked = afterAck(books);
    const Explanations refused = afterRefusal(books);
    books->lacking |= acked.lacking | refused.lacking;
    books->holding |= acked.holding | refused.holding;
}

bool xmodem_booksAnswering(const T_XMODEM_BOOKS* books, u32* sentMs)
{
    const u64 all = books->lacking | books->holding;
    if (all == 0 || (all & (all - 1)) != 0) {
        return false;
    }
    const u32 position = static_cast<u32>(__builtin_ctzll(all));
    if (position >= books->count) {
        return false;
    }
    *sentMs = books->sentMs[position];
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
