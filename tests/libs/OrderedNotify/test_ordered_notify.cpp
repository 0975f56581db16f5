// The ordered notification queue: coalescing, order across tables, shared tables, a second party,
// and writers on several threads with one reader.
#include "OrderedNotify/OrderedNotifyCore.h"
#include "OrderedNotify/OrderedNotifySub.h"
#include "OrderedNotify/SetOrderNotify.h"

#include "SharedInterfaces/mms_ISharedMemory.h"
#include "OSWRAP/oswrap.h"

#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>
#include <list>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using OrderedNotify::OrderedNotifyCore;
using OrderedNotify::OrderedNotifySub;
using OrderedNotify::SetOrderNotify;

namespace {

// SetUp creates this semaphore afresh for each test. A queue's owner and a second party are given
// the same id, so both sides work under one lock; id 0 is passed where a queue without a semaphore
// is wanted.
const OSWRAP_ID kSemaphore = 1;

// Allocations through the shared-memory interface, counted.
class CountingMemory : public MMS::ISharedMemory {
public:
    void* malloc(u32 size) override
    {
        ++allocations;
        return std::malloc(size);
    }
    void free(void* block) override
    {
        ++releases;
        std::free(block);
    }
    // Both counters count calls, not blocks: a malloc that fails and a free of null are counted
    // too. They are plain ints, so use this class from one thread only.
    int allocations = 0;
    int releases = 0;
};

// Releases a notifier at the end of a scope.
struct NotifierHolder {
    // Takes over the notifier and accepts null, so a test can build the holder first and check get
    // afterwards. Keep one holder per notifier, because each destructor releases it. Declare the
    // holder after its queue: locals are destroyed in reverse order, so the release then comes
    // while the queue still exists.
    explicit NotifierHolder(SetOrderNotify* notifier) : get(notifier) {}
    ~NotifierHolder()
    {
        if (get) {
            get->release();
        }
    }
    // Does not check for null; assert on get before the first use.
    SetOrderNotify* operator->() const { return get; }
    SetOrderNotify* get;
};

typedef std::pair<std::string, u32> Notice;

class OrderedNotifyTest : public ::testing::Test {
protected:
    // The layer must be up before the semaphore can be created. A fatal failure here skips the
    // test body, but TearDown still runs. Queues are locals of the test bodies, so they are gone
    // before TearDown shuts the layer down.
    void SetUp() override
    {
        ASSERT_EQ(oswrap_init(), OSWRAP_E_OK);
        T_OSWRAP_CSEM semaphore{};
        semaphore.name = "NOTIFY";
        ASSERT_EQ(oswrap_CreSem(kSemaphore, &semaphore), OSWRAP_E_OK);
    }
    void TearDown() override { EXPECT_EQ(oswrap_exit(), OSWRAP_E_OK); }

    // Every notice until the queue is empty.
    static std::vector<Notice> drain(OrderedNotifyCore& core)
    {
        std::vector<Notice> notices;
        char name[OrderedNotify::ORDERED_NOTIFY_NAME_SIZE];
        u32 index = 0;
        // Each successful call takes one notice out, so draining changes the queue. Any other
        // result ends the loop, an error as well as an empty queue, which is why callers compare
        // the whole list.
        while (core.getFirst(name, &index) == KLIB_OK) {
            notices.emplace_back(name, index);
        }
        return notices;
    }
};

} // namespace

TEST_F(OrderedNotifyTest, CreateRefusesDuplicatesBadNamesAndEmptyTables)
{
    OrderedNotifyCore core(kSemaphore, nullptr);
    EXPECT_EQ(core.create("abc", 4), KLIB_OK);
    EXPECT_EQ(core.create("abc", 4), KLIB_E_FAIL);
    // 23 characters and the terminator just fill a 24-byte name; 24 characters would need 25. The
    // refused name uses another letter, so it cannot be turned down as a duplicate.
    EXPECT_EQ(core.create(std::string(23, 'n').c_str(), 1), KLIB_OK);
    EXPECT_EQ(core.create(std::string(24, 'm').c_str(), 1), KLIB_E_FAIL);
    EXPECT_EQ(core.create("zero", 0), KLIB_E_FAIL);
    EXPECT_EQ(core.create("", 1), KLIB_E_FAIL);
    EXPECT_EQ(core.create(nullptr, 1), KLIB_E_FAIL);
    // The length argument must match the whole name: "abc" with length 2 does not find the table,
    // although its first two characters agree.
    EXPECT_NE(core.findKeyTable("abc", 3), nullptr);
    EXPECT_EQ(core.findKeyTable("abc", 2), nullptr);
    EXPECT_EQ(core.findKeyTable("ab", 2), nullptr);
}

TEST_F(OrderedNotifyTest, RepeatedNoticeMovesToTheTail)
{
    OrderedNotifyCore core(kSemaphore, nullptr);
    ASSERT_EQ(core.create("tbl", 5), KLIB_OK);
    NotifierHolder notifier(core.setOrderNotifyFactory("tbl"));
    ASSERT_NE(notifier.get, nullptr);
    // The queue goes from 3 to 3, 1 and then to 1, 3 when 3 is repeated. Index 5 is refused
    // because a table of 5 items ends at index 4.
    EXPECT_EQ(notifier->notify(3), KLIB_OK);
    EXPECT_EQ(notifier->notify(1), KLIB_OK);
    EXPECT_EQ(notifier->notify(3), KLIB_OK);
    EXPECT_EQ(notifier->notify(3), KLIB_OK); // already last: nothing changes
    EXPECT_EQ(notifier->notify(5), KLIB_E_FAIL);
    EXPECT_EQ(drain(core), (std::vector<Notice>{{"tbl", 1}, {"tbl", 3}}));
    char name[24];
    u32 index = 0;
    EXPECT_EQ(core.getFirst(name, &index), OrderedNotify::ORDERED_NOTIFY_EMPTY);
    // The queue is empty at this point, yet the null name gives a failure and not the empty
    // result.
    EXPECT_EQ(core.getFirst(nullptr, &index), KLIB_E_FAIL);
    EXPECT_EQ(core.setOrderNotifyFactory("none"), nullptr);
}

TEST_F(OrderedNotifyTest, TablesShareOneQueueInNotificationOrder)
{
    OrderedNotifyCore core(kSemaphore, nullptr);
    ASSERT_EQ(core.create("left", 3), KLIB_OK);
    ASSERT_EQ(core.create("right", 3), KLIB_OK);
    NotifierHolder left(core.setOrderNotifyFactory("left"));
    NotifierHolder right(core.setOrderNotifyFactory("right"));
    // Both tables use index 0 on purpose: an entry is identified by table and index together, so
    // neither notice may replace the other.
    EXPECT_EQ(left->notify(0), KLIB_OK);
    EXPECT_EQ(right->notify(0), KLIB_OK);
    EXPECT_EQ(left->notify(2), KLIB_OK);
    EXPECT_EQ(right->notify(1), KLIB_OK);
    char name[24];
    u32 index = 0;
    ASSERT_EQ(core.getFirst(name, &index), KLIB_OK);
    EXPECT_STREQ(name, "left");
    EXPECT_EQ(index, 0u);
    EXPECT_EQ(left->notify(0), KLIB_OK); // taken, then notified again: joins the tail like a new item
    EXPECT_EQ(drain(core), (std::vector<Notice>{{"right", 0}, {"left", 2}, {"right", 1}, {"left", 0}}));
}

// Random notices against a simple model: a list of (table, index) where a repeat moves to the end.
TEST_F(OrderedNotifyTest, RandomNoticesFollowTheModel)
{
    OrderedNotifyCore core(kSemaphore, nullptr);
    const std::vector<std::pair<std::string, u32>> tables = {{"a", 7}, {"bb", 1}, {"ccc", 40}};
    std::vector<SetOrderNotify*> notifiers;
    for (const auto& table : tables) {
        ASSERT_EQ(core.create(table.first.c_str(), table.second), KLIB_OK);
        notifiers.push_back(core.setOrderNotifyFactory(table.first.c_str()));
    }
    // The fixed seed repeats the same sequence on each run, so the step number in a failure
    // message can be reproduced.
    std::mt19937 random(7);
    std::list<Notice> model;
    for (int step = 0; step < 5000; ++step) {
        // About one step in five takes a notice and the others add one. With only 7 + 1 + 40 = 48
        // distinct items, repeats are frequent and the model never grows beyond 48 entries.
        if (random() % 5 == 0) {
            char name[24];
            u32 index = 0;
            u32 result = core.getFirst(name, &index);
            if (model.empty()) {
                ASSERT_EQ(result, OrderedNotify::ORDERED_NOTIFY_EMPTY);
            } else {
                ASSERT_EQ(result, KLIB_OK);
                ASSERT_EQ(Notice(name, index), model.front()) << "step " << step;
                model.pop_front();
            }
            continue;
        }
        size_t t = random() % tables.size();
        u32 index = random() % tables[t].second;
        ASSERT_EQ(notifiers[t]->notify(index), KLIB_OK);
        Notice notice(tables[t].first, index);
        // Removing first keeps at most one entry per item in the model; for an item not queued it
        // does nothing.
        model.remove(notice);
        model.push_back(notice);
    }
    EXPECT_EQ(drain(core), std::vector<Notice>(model.begin(), model.end()));
    for (SetOrderNotify* notifier : notifiers) {
        notifier->release();
    }
}

TEST_F(OrderedNotifyTest, SharedTablesGoThroughTheMemoryInterface)
{
    CountingMemory memory;
    {
        OrderedNotifyCore plain(kSemaphore, nullptr);
        ASSERT_EQ(plain.create("t", 2), KLIB_OK);
        void* list = nullptr;
        u32 size = 0;
        // Without a memory interface the table exists but cannot be handed out as shared memory.
        EXPECT_EQ(plain.getSharedList("t", &list, &size), KLIB_E_FAIL);

        OrderedNotifyCore core(kSemaphore, &memory);
        ASSERT_EQ(core.create("t", 5), KLIB_OK);
        EXPECT_EQ(core.getSharedList("t", &list, &size), KLIB_OK);
        // Four bytes plus 16 for each of the 5 items, 84 in all.
        EXPECT_EQ(size, 4u + 16u * 5u);
        EXPECT_EQ(core.getSharedList("none", &list, &size), KLIB_E_FAIL);

        // A second party with the head block and the table memory queues into the same queue.
        OrderedNotifySub sub(kSemaphore, core.head());
        // Relies on list still holding the address of "t", although the failed lookup of "none"
        // was given the same variable.
        NotifierHolder remote(sub.setOrderNotifyFactory(list));
        ASSERT_NE(remote.get, nullptr);
        EXPECT_EQ(remote->notify(4), KLIB_OK);
        EXPECT_EQ(remote->notify(5), KLIB_E_FAIL);
        EXPECT_EQ(drain(core), (std::vector<Notice>{{"t", 4}}));
        EXPECT_EQ(sub.setOrderNotifyFactory(nullptr), nullptr);
        OrderedNotifySub headless(kSemaphore, nullptr);
        EXPECT_EQ(headless.setOrderNotifyFactory(list), nullptr);
        // Both allocations belong to the core with one table; the plain queue was given no
        // interface to count on.
        EXPECT_EQ(memory.allocations, 2);
    }
    // Checked outside the inner scope, because the blocks are given back only when the core is
    // destroyed.
    EXPECT_EQ(memory.releases, 2);
}

TEST_F(OrderedNotifyTest, QueueWithoutSemaphoreRefusesToWork)
{
    OrderedNotifyCore core(0, nullptr);
    EXPECT_EQ(core.create("t", 2), KLIB_E_FAIL);
    EXPECT_EQ(core.setOrderNotifyFactory("t"), nullptr);
    char name[24];
    u32 index = 0;
    EXPECT_EQ(core.getFirst(name, &index), KLIB_E_FAIL);

    OrderedNotifyCore owner(kSemaphore, nullptr);
    ASSERT_EQ(owner.create("t", 2), KLIB_OK);
    void* head = owner.head();
    ASSERT_NE(head, nullptr);
    OrderedNotifySub sub(0, head);
    // Sized by the same rule as a shared table: 4 + 16 * 2 = 36 bytes for 2 items.
    u8 table[4 + 32] = {2};
    NotifierHolder notifier(sub.setOrderNotifyFactory(table));
    ASSERT_NE(notifier.get, nullptr);
    // The notifier can be obtained without a semaphore; the refusal comes only on notify. Head and
    // index are valid here, which leaves the semaphore id 0 as the cause.
    EXPECT_EQ(notifier->notify(0), KLIB_E_FAIL);
}

// Four writers notify every item of their own table once while one reader takes notices: each
// item comes out exactly once, and each writer's items in the order it notified them.
TEST_F(OrderedNotifyTest, WritersOnSeveralThreadsAndOneReader)
{
    const int kWriters = 4;
    const u32 kItems = 2000;
    OrderedNotifyCore core(kSemaphore, nullptr);
    for (int w = 0; w < kWriters; ++w) {
        ASSERT_EQ(core.create(("writer" + std::to_string(w)).c_str(), kItems), KLIB_OK);
    }
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
        // The writer number is captured by value because the loop goes on changing w while the
        // thread runs. The core is captured by reference and must outlive the join below.
        writers.emplace_back([&core, w] {
            SetOrderNotify* notifier = core.setOrderNotifyFactory(("writer" + std::to_string(w)).c_str());
            for (u32 i = 0; i < kItems; ++i) {
                EXPECT_EQ(notifier->notify(i), KLIB_OK);
            }
            notifier->release();
        });
    }
    std::map<std::string, std::vector<u32>> taken;
    size_t total = 0;
    // Waits for 4 * 2000 = 8000 notices. This count is reachable only because no index is notified
    // twice; a repeat still in the queue would be merged and the loop would not end.
    while (total < kWriters * kItems) {
        char name[24];
        u32 index = 0;
        u32 result = core.getFirst(name, &index);
        // An empty queue is normal here, as the reader may be ahead of the writers, so it yields
        // and tries again.
        if (result == 1) {
            std::this_thread::yield();
            continue;
        }
        ASSERT_EQ(result, KLIB_OK);
        taken[name].push_back(index);
        ++total;
    }
    for (std::thread& writer : writers) {
        writer.join();
    }
    ASSERT_EQ(taken.size(), static_cast<size_t>(kWriters));
    for (const auto& entry : taken) {
        std::vector<u32> expected(kItems);
        for (u32 i = 0; i < kItems; ++i) {
            expected[i] = i;
        }
        // Equality with 0 to 1999 in sequence rules out a lost, doubled or reordered item of one
        // writer. How the four writers interleave is left open.
        EXPECT_EQ(entry.second, expected) << entry.first;
    }
}
