// The XMODEM sender's books, driven by scripts of what went out and what came back.
#include "fwupdate/mfu/mfu_xmodem_books.h"

#include <gtest/gtest.h>
#include <sstream>
#include <string>

namespace {

const u32 kOwnNakWaitMs = 3000;
const u32 kWindowMs = 10000;

// A script of events, each a letter with its time: "S@0" a copy went out, "A@50" an ACK, "N@50" a
// NAK of a checksum start, "n@50" a NAK of a receiver that started with 'C', "c@50" its 'C' repeated
// before it took a block, "G@50" a byte that is no answer, "E@50" the window applied, "B" the next block goes out,
// "Q@40" the quickest answer took 40 ms from then on (none before), "P" the pace passed quietly.
T_XMODEM_BOOKS play(const std::string& script)
{
    T_XMODEM_BOOKS books;
    u32 quickestMs = 50;
    std::istringstream events(script);
    std::string event;
    while (events >> event) {
        const u32 at = event.size() > 2 ? static_cast<u32>(std::stoul(event.substr(2))) : 0;
        switch (event[0]) {
        case 'S':
            xmodem_booksSent(&books, at);
            break;
        case 'A':
            (void)xmodem_booksAck(&books);
            break;
        case 'N':
            (void)xmodem_booksNak(&books, at, kOwnNakWaitMs, quickestMs, XMODEM_START_BEFORE);
            break;
        case 'n':
            (void)xmodem_booksNak(&books, at, kOwnNakWaitMs, quickestMs, XMODEM_START_NEVER);
            break;
        case 'c':
            (void)xmodem_booksNak(&books, at, kOwnNakWaitMs, quickestMs, XMODEM_START_ANY);
            break;
        case 'G':
            xmodem_booksGarbled(&books);
            break;
        case 'E':
            xmodem_booksExpire(&books, at, kWindowMs);
            break;
        case 'B':
            xmodem_booksNextBlock(&books);
            break;
        case 'Q':
            quickestMs = at;
            break;
        case 'P':
            (void)xmodem_booksSettle(&books);
            break;
        default:
            ADD_FAILURE() << "unknown event " << event;
        }
    }
    return books;
}

struct BooksCase {
    const char* name;
    const char* script;
    bool through;
    bool exact;
};

void PrintTo(const BooksCase& row, std::ostream* out)
{
    *out << row.name;
}

class Books : public testing::TestWithParam<BooksCase> {};

TEST_P(Books, TellWhetherTheReceiverHoldsTheBlockOut)
{
    const T_XMODEM_BOOKS books = play(GetParam().script);
    EXPECT_EQ(xmodem_booksThrough(&books), GetParam().through);
    EXPECT_EQ(xmodem_booksExact(&books), GetParam().exact);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, Books,
    testing::Values(BooksCase{"OneCopyAcked", "S@0 A@50", true, true},
                    // nothing answered yet
                    BooksCase{"NothingYet", "S@0", false, true},
                    // Refused, then taken: whichever copy the ACK answers, the receiver holds the block; before
                    // any answer the NAK may have been the start repeated, and the copy's answer still owed.
                    BooksCase{"RefusedThenTaken", "S@0 N@50 S@50 A@100", true, false},
                    BooksCase{"RefusedThenTakenThenRepeated", "S@0 N@50 S@50 A@100 A@110", true, true},
                    // A receiver that started with 'C' repeats 'C', never a NAK: its NAK refused the copy.
                    BooksCase{"CrcStartRefusedThenTaken", "S@0 n@50 S@50 A@100", true, true},
                    // Its 'C' repeated after the rack in front of it refused a copy it never saw: its start,
                    // though it comes soon after a copy that was answered.
                    BooksCase{"CrcStartRepeatedAfterARefusalOnTheLine", "S@0 n@50 S@50 c@1000 A@1100", true, true},
                    // A NAK soon after the copy refused it: the next block's ACK is its own.
                    BooksCase{"RefusalThenTheNextBlock", "S@0 A@50 B S@50 N@100 S@100 A@150 B S@150 A@200", true, true},
                    // A NAK a while after the last answered copy may have been the receiver's own: the copy's
                    // answer may still be owed.
                    BooksCase{"OwnNakLeavesACopyOwed", "S@0 A@50 B S@50 N@3500 S@3500 A@3550", true, false},
                    // ... its repeat settles it.
                    BooksCase{"OwnNakSettled", "S@0 A@50 B S@50 N@3500 S@3500 A@3550 A@3600", true, true},
                    // An ACK no copy is left to answer changes nothing: here every copy has had its answer
                    // (the NAK's, or taken as come after the window), and the receiver lacks the block.
                    BooksCase{"UnexplainedAck", "S@0 N@50 E@20000 A@20100", false, true},
                    // The next block out on an ACK that may be either copy's: the ACK behind its copy may be
                    // the block before's repeat, or the block's own.
                    BooksCase{"RepeatOfTheBlockBefore", "S@0 S@1000 A@1100 B S@1100 A@2050", false, false},
                    // ... and once the other copy's answer was given up for, the block's own.
                    BooksCase{"GivenUpThenTheNextBlock", "S@0 S@1000 A@1100 P B S@1100 A@2050", true, true},
                    // A garbled byte may have been the block's ACK, or its refusal, or noise.
                    BooksCase{"GarbledAnswer", "S@0 G@50", false, false},
                    // An answer owed longer than the window is none: the explanation waiting for it goes.
                    BooksCase{"OwedLongerThanTheWindow", "S@0 G@50 S@1000 A@1100 E@11000", true, true},
                    BooksCase{"OwedWithinTheWindow", "S@0 G@50 S@1000 A@1100 E@10999", true, false},
                    // ... unless no other is left: then it came unread, and the explanation moves on.
                    BooksCase{"NoneLeft", "S@0 S@1000 E@11000", false, true},
                    // Block 1 twice (the second copy on silence), block 2 on the first copy's ACK, a NAK 3 s on
                    // (perhaps the receiver's own) and an ACK behind block 2's copy: once the window has
                    // passed, the explanation still waiting for block 1's second answer goes, and the
                    // receiver holds block 2 (a receiver that drops a copy unanswered leaves just this).
                    BooksCase{"RepeatOwedPastTheWindow", "S@0 S@1000 A@1050 B S@1050 N@4050 S@4050 A@7050 E@12050 P",
                              true, true},
                    BooksCase{"RepeatOwedWithinTheWindow", "S@0 S@1000 A@1050 B S@1050 N@4050 S@4050 A@7050 E@10999",
                              false, false}),
    [](const testing::TestParamInfo<BooksCase>& param) { return std::string(param.param.name); });

// An answer is timed only when every explanation waits for the same copy's answer, the last on the
// books: with a later copy out, the answer may be that one's, the earlier one's lost on the line.
TEST(BooksTiming, KnowWhichCopyAnAnswerAnswersOnlyWhenAllAgreeOnTheLastCopy)
{
    T_XMODEM_BOOKS books = play("S@0");
    u32 sentMs = 99;
    ASSERT_TRUE(xmodem_booksAnswering(&books, &sentMs));
    EXPECT_EQ(sentMs, 0u);
    books = play("S@0 S@1000");
    EXPECT_FALSE(xmodem_booksAnswering(&books, &sentMs)) << "the answer may be the second copy's";
    books = play("S@0 S@1000 N@2500");
    EXPECT_FALSE(xmodem_booksAnswering(&books, &sentMs)) << "the NAK may have answered the first copy or none";
    books = play("S@0 A@50");
    EXPECT_FALSE(xmodem_booksAnswering(&books, &sentMs)) << "nothing is owed";
}

// Giving answers up settles the books only where an explanation owes none: where every one owes an
// answer, nothing is given up (and the sender goes on timing answers).
TEST(BooksSettle, GivesUpOnlyWhereAnExplanationOwesNone)
{
    T_XMODEM_BOOKS books = play("S@0 S@1000");
    EXPECT_FALSE(xmodem_booksSettle(&books));
    books = play("S@0 S@1000 A@1100");
    EXPECT_TRUE(xmodem_booksSettle(&books));
    EXPECT_TRUE(xmodem_booksExact(&books));
}

// The books keep at most their capacity of copies: the oldest is taken as answered.
TEST(BooksCapacity, TheOldestCopyIsTakenAsAnswered)
{
    T_XMODEM_BOOKS books;
    for (u32 copy = 0; copy < 3u * kXmodemBooksCopies; ++copy) {
        xmodem_booksSent(&books, copy);
    }
    EXPECT_EQ(books.count, kXmodemBooksCopies);
    EXPECT_EQ(books.sentMs[0], 2u * kXmodemBooksCopies);
    EXPECT_FALSE(xmodem_booksThrough(&books));
    EXPECT_TRUE(xmodem_booksAck(&books));
    EXPECT_TRUE(xmodem_booksThrough(&books));
}

} // namespace
