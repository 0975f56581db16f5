// Eight tasks in four producer/consumer pairs hand work over through mailboxes, event flags and
// task flags, and share a counter under a semaphore. Every flag, task flag and mailbox has one
// waiter. Run under ThreadSanitizer in CI.
#include "OswrapFixture.h"

#include <vector>

namespace {

const int kPairs = 4;
const int kRounds = 400;
const OSWRAP_ID kCounterSemaphore = 1;
const OSWRAP_ID kDoneFlag = 1;

struct Item {
    T_OSWRAP_MSG link;
    int sequence;
};

struct Pair {
    OSWRAP_ID mailbox = 0;
    OSWRAP_ID dataFlag = 0;
    OSWRAP_ID producer = 0;
    OSWRAP_ID consumer = 0;
    u32 doneBits = 0;
    std::vector<Item> items = std::vector<Item>(kRounds);
    int errors = 0; // written by the pair's consumer only
};

long gCounter = 0; // guarded by kCounterSemaphore

void countUnderSemaphore()
{
    EXPECT_EQ(oswrap_WaiSem(kCounterSemaphore), OSWRAP_E_OK);
    ++gCounter;
    EXPECT_EQ(oswrap_SigSem(kCounterSemaphore), OSWRAP_E_OK);
}

// Sends each item, raises the data flag, then waits for the consumer's acknowledgement on its
// own task flag before the next round.
void producerEntry(void* argument)
{
    auto* pair = static_cast<Pair*>(argument);
    for (int i = 0; i < kRounds; ++i) {
        pair->items[i].sequence = i;
        countUnderSemaphore();
        EXPECT_EQ(oswrap_SndMsg(pair->mailbox, &pair->items[i].link), OSWRAP_E_OK);
        EXPECT_EQ(oswrap_SetFlg(pair->dataFlag, 0x1), OSWRAP_E_OK);
        u32 bits = 0;
        if (oswrap_VtwaiTfl(&bits, 0x1, 20000) != OSWRAP_E_OK) {
            break;
        }
    }
    EXPECT_EQ(oswrap_SetFlg(kDoneFlag, pair->doneBits), OSWRAP_E_OK);
    oswrap_ExtTsk();
}

void consumerEntry(void* argument)
{
    auto* pair = static_cast<Pair*>(argument);
    for (int i = 0; i < kRounds; ++i) {
        u32 bits = 0;
        if (oswrap_TwaiFlg(&bits, pair->dataFlag, 0x1, OSWRAP_WAIT_OR, 20000) != OSWRAP_E_OK) {
            ++pair->errors;
            break;
        }
        T_OSWRAP_MSG* message = nullptr;
        if (oswrap_TrcvMsg(&message, pair->mailbox, 20000) != OSWRAP_E_OK ||
            reinterpret_cast<Item*>(message)->sequence != i) {
            ++pair->errors;
        }
        countUnderSemaphore();
        EXPECT_EQ(oswrap_VsetTfl(pair->producer, 0x1), OSWRAP_E_OK);
    }
    EXPECT_EQ(oswrap_SetFlg(kDoneFlag, pair->doneBits << kPairs), OSWRAP_E_OK);
    // Returns without oswrap_ExtTsk: the task becomes dormant all the same.
}

} // namespace

TEST_F(OswrapTest, EightTasksSignalEachOtherCleanly)
{
    T_OSWRAP_CSEM semaphore{};
    semaphore.name = "COUNTER";
    ASSERT_EQ(oswrap_CreSem(kCounterSemaphore, &semaphore), OSWRAP_E_OK);
    T_OSWRAP_CFLG done{};
    done.name = "DONE";
    ASSERT_EQ(oswrap_CreFlg(kDoneFlag, &done), OSWRAP_E_OK);

    std::vector<Pair> pairs(kPairs);
    for (int p = 0; p < kPairs; ++p) {
        Pair& pair = pairs[p];
        pair.doneBits = 1u << p;
        T_OSWRAP_CMBX mailbox{};
        mailbox.name = "WORK";
        ASSERT_EQ(oswrap_AcreMbx(&pair.mailbox, &mailbox), OSWRAP_E_OK);
        T_OSWRAP_CFLG flag{};
        flag.attribute = OSWRAP_FLAG_ATTR_CLEAR;
        flag.name = "DATA";
        ASSERT_EQ(oswrap_AcreFlg(&pair.dataFlag, &flag), OSWRAP_E_OK);
        T_OSWRAP_CTSK producer = taskRecord(producerEntry, "PRODUCER");
        T_OSWRAP_CTSK consumer = taskRecord(consumerEntry, "CONSUMER");
        ASSERT_EQ(oswrap_AcreTsk(&pair.producer, &producer), OSWRAP_E_OK);
        ASSERT_EQ(oswrap_AcreTsk(&pair.consumer, &consumer), OSWRAP_E_OK);
    }
    for (Pair& pair : pairs) {
        ASSERT_EQ(oswrap_StaTsk(pair.consumer, &pair), OSWRAP_E_OK);
        ASSERT_EQ(oswrap_StaTsk(pair.producer, &pair), OSWRAP_E_OK);
    }

    const u32 everyone = (1u << (2 * kPairs)) - 1;
    u32 bits = 0;
    EXPECT_EQ(oswrap_TwaiFlg(&bits, kDoneFlag, everyone, OSWRAP_WAIT_AND, 50000), OSWRAP_E_OK);
    EXPECT_EQ(bits, everyone);

    for (Pair& pair : pairs) {
        ASSERT_TRUE(waitDormant(pair.producer));
        ASSERT_TRUE(waitDormant(pair.consumer));
        EXPECT_EQ(oswrap_DelTsk(pair.producer), OSWRAP_E_OK);
        EXPECT_EQ(oswrap_DelTsk(pair.consumer), OSWRAP_E_OK);
        EXPECT_EQ(pair.errors, 0);
        EXPECT_EQ(oswrap_IsMsgBoxEmpty(pair.mailbox), OSWRAP_E_OK);
    }
    EXPECT_EQ(gCounter, 2L * kPairs * kRounds);
}
