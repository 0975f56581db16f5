// Subscriber records, marking rules, reference counts and rings of dirty areas.
#include <gtest/gtest.h>

#include "MMS/mms_CommonFunction.h"
#include "MMS/mms_DirtyFlagHolder.h"
#include "MMS/mms_TaskList.h"

using namespace MMS;

namespace {

// Gives each test a list with its sizes already set. Sizes come before any append, because a
// subscriber appended earlier gets no areas, as ZeroSizesAreAcceptedAndSetNothing shows.
class DirtyList : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(list.createMemoryArea(&wrapper), 0u);
        ASSERT_EQ(list.setDirtySize(2), 0u);
        ASSERT_EQ(list.setImportFlagSize(1), 0u);
    }
    void TearDown() override { EXPECT_EQ(list.clear(&wrapper), 0u); }

    // Looks through the entry the subscriber currently reads from. With a ring, a bit set in
    // another entry stays invisible here until exchangeGettingDirtyArea reaches that entry.
    bool marked(u32 id, u32 bit) const { return CommonFunction::isDirty(list.getTaskDirtyMem(id), bit) != 0; }

    SharedMemWrapper wrapper{nullptr};
    TaskItemList list;
};

// A second size is refused and the first one stays in force.
TEST_F(DirtyList, SizesAreSetOnce)
{
    EXPECT_EQ(list.setDirtySize(4), MMS_ERR_ARGUMENT);
    EXPECT_EQ(list.setImportFlagSize(4), MMS_ERR_ARGUMENT);
    EXPECT_EQ(list.getDirtyMemSize(), 2u);
    EXPECT_EQ(list.getImportFlagMemSize(), 1u);
}

// A size of 0 is accepted and sets nothing: no local area, no import areas for subscribers, and
// the real size can still be set afterwards.
TEST(DirtyListSizes, ZeroSizesAreAcceptedAndSetNothing)
{
    SharedMemWrapper wrapper(nullptr);
    TaskItemList list;
    ASSERT_EQ(list.createMemoryArea(&wrapper), 0u);
    EXPECT_EQ(list.setDirtySize(0), 0u);
    EXPECT_EQ(list.setImportFlagSize(0), 0u);
    EXPECT_EQ(list.getDirtyMemSize(), 0u);
    EXPECT_EQ(list.getImportFlagMemSize(), 0u);
    EXPECT_EQ(list.getDummyMemory(), nullptr);
    // Appended while both sizes are still 0, so this subscriber has a record but no areas, and
    // setting the sizes later does not give it any.
    ASSERT_EQ(list.append(&wrapper, 0, 7, 2), 0u);
    EXPECT_EQ(list.getTaskImportFlagMem(7), nullptr);
    EXPECT_EQ(list.getTaskImportSearcherMem(7), nullptr);
    EXPECT_EQ(list.exchangeSettingDirtyArea(7), 0u);
    EXPECT_EQ(list.setDirtySize(3), 0u);
    EXPECT_EQ(list.setImportFlagSize(2), 0u);
    EXPECT_EQ(list.getDirtyMemSize(), 3u);
    EXPECT_EQ(list.getImportFlagMemSize(), 2u);
    EXPECT_NE(list.getDummyMemory(), nullptr);
    // The subscriber made before the size has no ring: stepping and marking touch nothing.
    EXPECT_EQ(list.exchangeSettingDirtyArea(7), 0u);
    EXPECT_EQ(list.exchangeGettingDirtyArea(7), 0u);
    // Local mode sends the mark to the root's own area, which exists by now, while subscriber 7
    // still has nowhere to put one.
    DirtyFlagHolder holder(&list, 1, 0);
    holder.changeLocalFlagMode(1);
    EXPECT_EQ(holder.set(20), 0u);
    EXPECT_EQ(list.getTaskDirtyMem(7), nullptr);
    EXPECT_TRUE(CommonFunction::isDirty(list.getDummyMemory(), 20));
    // Once a real size is set, 0 is refused like any other second size.
    EXPECT_EQ(list.setDirtySize(0), MMS_ERR_ARGUMENT);
    EXPECT_EQ(list.setImportFlagSize(0), MMS_ERR_ARGUMENT);
    EXPECT_EQ(list.clear(&wrapper), 0u);
}

TEST_F(DirtyList, ReferenceCounts)
{
    ASSERT_EQ(list.append(&wrapper, 0, 5, 1), 0u);
    // The same number again adds a reference, not a second record, so it takes two erase calls to
    // remove the subscriber.
    ASSERT_EQ(list.append(&wrapper, 0, 5, 1), 0u);
    EXPECT_EQ(list.getReferenceCount(5), 2u);
    list.erase(&wrapper, 5);
    EXPECT_NE(list.find(5), nullptr);
    list.erase(&wrapper, 5);
    EXPECT_EQ(list.find(5), nullptr);
    // A ring needs at least one entry.
    EXPECT_EQ(list.appendItem(&wrapper, 0, 6, 0), MMS_ERR_ARGUMENT);
}

TEST_F(DirtyList, WriterIsLeftOutUnlessMarked)
{
    for (u32 id : {1u, 2u, 3u}) {
        ASSERT_EQ(list.append(&wrapper, 0, id, 1), 0u);
    }
    // The holder's second argument says whether the writer is marked too, and the third is the
    // writer's number: here subscriber 1 writes and is skipped.
    DirtyFlagHolder quiet(&list, 0, 1);
    quiet.set(4);
    EXPECT_FALSE(marked(1, 4));
    EXPECT_TRUE(marked(2, 4));
    EXPECT_TRUE(marked(3, 4));
    DirtyFlagHolder loud(&list, 1, 1);
    loud.set(9);
    EXPECT_TRUE(marked(1, 9));
    EXPECT_TRUE(marked(2, 9));
    EXPECT_TRUE(marked(3, 9));
}

TEST_F(DirtyList, ModeBitsPassSubscribersOver)
{
    // Modes 3 and 2 differ only in the lowest bit, and only the subscriber with mode 3 is passed
    // over at first. After the change to all bits, mode 2 is passed over as well.
    ASSERT_EQ(list.append(&wrapper, 3, 1, 1), 0u);
    ASSERT_EQ(list.append(&wrapper, 2, 2, 1), 0u);
    ASSERT_EQ(list.append(&wrapper, 0, 3, 1), 0u);
    DirtyFlagHolder holder(&list, 1, 0, 99);
    holder.set(0);
    EXPECT_FALSE(marked(1, 0));
    EXPECT_TRUE(marked(2, 0));
    EXPECT_TRUE(marked(3, 0));
    holder.changeSubscribeMode(0xFFFFFFFF);
    holder.set(1);
    EXPECT_TRUE(marked(3, 1)); // mode bits 0 are never passed over
    EXPECT_FALSE(marked(2, 1));
}

TEST_F(DirtyList, LocalModeMarksTheRootArea)
{
    ASSERT_EQ(list.append(&wrapper, 0, 1, 1), 0u);
    DirtyFlagHolder holder(&list, 0, 1);
    holder.set(3);
    EXPECT_EQ(CommonFunction::isDirty(list.getDummyMemory(), 3), 0u);
    // Any non-zero mode seems enough, as 7 works here and 1 elsewhere; bit 3, set before the
    // switch, is not added later.
    holder.changeLocalFlagMode(7);
    holder.set(4);
    EXPECT_EQ(CommonFunction::isDirty(list.getDummyMemory(), 4), 1u);
}

TEST_F(DirtyList, RingOfTwo)
{
    // Setting and getting each keep their own position in the ring. Setting moves to entry 2 and
    // bit 5 goes there; getting follows and sees it. Setting then wraps to entry 1, so bit 6 is
    // hidden from a reader still on entry 2.
    ASSERT_EQ(list.append(&wrapper, 0, 1, 2), 0u);
    ASSERT_EQ(list.append(&wrapper, 0, 2, 1), 0u);
    DirtyFlagHolder holder(&list, 0, 2);
    ASSERT_EQ(list.exchangeSettingDirtyArea(1), 0u);
    holder.set(5);
    EXPECT_FALSE(marked(1, 5)); // marked in the second entry, read through the first
    ASSERT_EQ(list.exchangeGettingDirtyArea(1), 0u);
    EXPECT_TRUE(marked(1, 5));
    ASSERT_EQ(list.exchangeSettingDirtyArea(1), 0u); // from the last entry back to the first
    holder.set(6);
    EXPECT_FALSE(marked(1, 6));
    EXPECT_EQ(list.exchangeSettingDirtyArea(42), MMS_ERR_NOT_FOUND);
}

TEST_F(DirtyList, RemovingTheFirstKeepsBothChains)
{
    for (u32 id : {1u, 2u, 3u}) {
        ASSERT_EQ(list.append(&wrapper, 0, id, 1), 0u);
    }
    // Takes away the head of the list, so the front has to move on to subscriber 2.
    list.erase(&wrapper, 1);
    // A cursor: each getTaskItem call returns one record and steps on, giving null at the end. It
    // has to be set up again after an erase.
    T_TASK_LIST tasks{reinterpret_cast<u8*>(list.getListOrigin()), list.getFrontTaskItem()};
    const T_TASK_ITEM* first = getTaskItem(&tasks);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->subscribeId, 2u);
    const T_TASK_ITEM* second = getTaskItem(&tasks);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->subscribeId, 3u);
    EXPECT_EQ(getTaskItem(&tasks), nullptr);
    // Removing the tail must end the chain at subscriber 2, with no step to the erased record.
    list.erase(&wrapper, 3);
    tasks = {reinterpret_cast<u8*>(list.getListOrigin()), list.getFrontTaskItem()};
    ASSERT_NE(getTaskItem(&tasks), nullptr);
    EXPECT_EQ(getTaskItem(&tasks), nullptr);
}

TEST_F(DirtyList, TransactionDirty)
{
    ASSERT_EQ(list.append(&wrapper, 0, 1, 1), 0u);
    // A value the call would not give, so the 0 below proves that it was written.
    u8 dirty = 9;
    EXPECT_EQ(list.getTransactionDirty(&dirty, 1), 0u);
    EXPECT_EQ(dirty, 0);
    DirtyFlagHolder holder(&list, 0, 2);
    // The writer, 2, is not in the list, so subscriber 1 is marked, and that alone makes its
    // transaction dirty.
    holder.setImportSearcher(0);
    EXPECT_EQ(list.getTransactionDirty(&dirty, 1), 0u);
    EXPECT_EQ(dirty, 1);
    EXPECT_EQ(list.getTransactionDirty(&dirty, 7), MMS_ERR_ARGUMENT);
}

} // namespace
