// KVector and KAllocator: the fixed capacity limit, storage from a numbered heap, failures of
// that heap, copies.
#include "KLIB/kvector.h"

#include "char_test_codes.h"
#include "string_test_heap.h"

#include <gtest/gtest.h>

namespace {

using KLIB::KAllocator;
using KLIB::KVector;

using kstring_test::kOk;
// A full vector answers push_back with the same status that the string tests call kNull.
const u32 kFull = kstring_test::kNull;

// The recording heap logs what the vectors request and release, and can be told to refuse. SetUp
// fills in heapId_, so allocator() is meaningful only after it has run.
class KVectorTest : public ::testing::Test {
protected:
    void SetUp() override { heap_ = &kstring_test::recordingHeap(&heapId_); }

    KAllocator<int> allocator(const char* tag = "KVectorTest") const { return KAllocator<int>(tag, heapId_); }

    KLIB::HeapId heapId_ = 0;
    kstring_test::RecordingHeap* heap_ = nullptr;
};

TEST_F(KVectorTest, PushBackStopsAtTheCapacity)
{
    KVector<int> vector(2, allocator());
    EXPECT_EQ(vector.capacityLimit(), 2u);
    EXPECT_EQ(vector.push_back(1), kOk);
    EXPECT_EQ(vector.push_back(2), kOk);
    EXPECT_EQ(vector.push_back(3), kFull);
    ASSERT_EQ(vector.size(), 2u);
    EXPECT_EQ(vector[0], 1);
    EXPECT_EQ(vector[1], 2);
    // one reservation only, however it is used
    EXPECT_EQ(heap_->allocations.size(), 1u);
}

TEST_F(KVectorTest, StorageComesFromTheAllocatorsHeapWithItsTag)
{
    // Switched on before the vector is built and off again before it ends, so the allocation is
    // traced and the release is not.
    ASSERT_EQ(KLIB_OK, KLIB::SetHeapDebugOutput(heapId_, true));
    {
        KVector<int> vector(5, allocator("VComCollection::m_ObjectList"));
        ASSERT_EQ(heap_->allocations.size(), 1u);
        // Space for all five elements is requested by the constructor, before anything is pushed.
        EXPECT_EQ(heap_->allocations[0].size, 5 * sizeof(int));
        EXPECT_EQ(heap_->allocations[0].tag, "VComCollection::m_ObjectList");
        EXPECT_TRUE(heap_->allocations[0].trace);
        EXPECT_EQ(static_cast<void*>(vector.data()), heap_->allocations[0].block);
        // the flag is read at each call
        ASSERT_EQ(KLIB_OK, KLIB::SetHeapDebugOutput(heapId_, false));
    }
    // The vector's end returns the one block it took.
    ASSERT_EQ(heap_->frees.size(), 1u);
    EXPECT_EQ(heap_->frees[0], heap_->allocations[0].block);
    EXPECT_FALSE(heap_->freeTraces[0]);
}

TEST_F(KVectorTest, UntaggedAllocationsAreNamedKAllocator)
{
    // A null tag is replaced by a default name, so the heap still gets a readable one.
    KVector<int> vector(1, KAllocator<int>(nullptr, heapId_));
    ASSERT_EQ(heap_->allocations.size(), 1u);
    EXPECT_EQ(heap_->allocations[0].tag, "KAllocator");
}

TEST_F(KVectorTest, AHeapWithoutManagerFallsBackToTheGlobalHeap)
{
    // Heap 0 is the global heap itself, so showing a fallback takes a different number that has no
    // manager.
    const KLIB::HeapId unused = kstring_test::findFreeHeapId();
    ASSERT_NE(unused, 0);
    KVector<int> vector(4, KAllocator<int>("tag", unused));
    EXPECT_EQ(vector.capacityLimit(), 4u);
    EXPECT_EQ(vector.push_back(7), kOk);
    // The limit comes from the heap that really serves the request: its largest block divided by
    // the element size.
    EXPECT_EQ(KAllocator<int>("tag", unused).max_size(), KLIB::GetGlobalHeapManager()->getMaxBlock() / sizeof(int));
}

TEST_F(KVectorTest, RefusedReservationLeavesCapacityZero)
{
    // Has to be set before the vector exists, because the constructor makes the reservation.
    heap_->refuse = true;
    KVector<int> vector(8, allocator());
    EXPECT_EQ(vector.capacityLimit(), 0u);
    // With a limit of 0 the vector counts as full while it is empty. The failed constructor shows
    // itself through capacityLimit and this status.
    EXPECT_EQ(vector.push_back(1), kFull);
    EXPECT_TRUE(vector.empty());
    EXPECT_EQ(vector.clear(), kOk);
}

TEST_F(KVectorTest, CapacityBeyondTheHeapsLargestBlockIsRefused)
{
    // 64 bytes hold 16 ints of 4 bytes. A 17th would need 68.
    heap_->maxBlock = 64;
    EXPECT_EQ(allocator().max_size(), 16u);
    KVector<int> fits(16, allocator());
    EXPECT_EQ(fits.capacityLimit(), 16u);
    KVector<int> tooLarge(17, allocator());
    EXPECT_EQ(tooLarge.capacityLimit(), 0u);
    // One allocation for two vectors: the oversized request was turned down before it reached the
    // heap.
    EXPECT_EQ(heap_->allocations.size(), 1u);
}

TEST_F(KVectorTest, ByteSizesBeyond32BitsAreRefused)
{
    struct Large {
        char bytes[4096];
    };
    // 0x200000 elements of 4096 bytes are 2^33 bytes. Cut to 32 bits that is 0, which would look
    // like a tiny request, so the size has to be checked before the heap is asked.
    KVector<Large> vector(0x200000, KAllocator<Large>("large", heapId_));
    EXPECT_EQ(vector.capacityLimit(), 0u);
    EXPECT_TRUE(heap_->allocations.empty());
}

TEST_F(KVectorTest, ClearKeepsTheStorage)
{
    KVector<int> vector(3, allocator());
    EXPECT_EQ(KLIB::CharStatus::Ok, vector.push_back(1));
    EXPECT_EQ(KLIB::CharStatus::Ok, vector.push_back(2));
    // Kept to show that clear neither releases nor moves the block.
    const int* storage = vector.data();
    EXPECT_EQ(vector.clear(), kOk);
    EXPECT_TRUE(vector.empty());
    EXPECT_EQ(vector.data(), storage);
    EXPECT_EQ(vector.capacityLimit(), 3u);
    EXPECT_EQ(heap_->allocations.size(), 1u);
    EXPECT_EQ(vector.push_back(3), kOk);
}

TEST_F(KVectorTest, CopyReservesTheSourcesSizeOnTheSameHeap)
{
    KVector<int> source(4, allocator("source"));
    EXPECT_EQ(KLIB::CharStatus::Ok, source.push_back(1));
    EXPECT_EQ(KLIB::CharStatus::Ok, source.push_back(2));
    // The copy takes over the source's limit of 4, not its 2 elements, along with its tag and
    // heap, and gets a block of its own.
    KVector<int> copy(source);
    EXPECT_EQ(copy.capacityLimit(), 4u);
    ASSERT_EQ(copy.size(), 2u);
    EXPECT_EQ(copy[1], 2);
    ASSERT_EQ(heap_->allocations.size(), 2u);
    EXPECT_EQ(heap_->allocations[1].tag, "source");
    EXPECT_NE(copy.data(), source.data());
}

TEST_F(KVectorTest, FailedCopyIsEmptyWithCapacityZero)
{
    KVector<int> source(4, allocator());
    EXPECT_EQ(KLIB::CharStatus::Ok, source.push_back(1));
    // Set after the source has its storage, so the copy's reservation is the one that fails.
    heap_->refuse = true;
    KVector<int> copy(source);
    EXPECT_EQ(copy.capacityLimit(), 0u);
    EXPECT_TRUE(copy.empty());
}

TEST_F(KVectorTest, AssignmentDropsWhatExceedsTheTargetsLimit)
{
    KVector<int> source(5, allocator());
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(KLIB::CharStatus::Ok, source.push_back(i));
    KVector<int> target(3, allocator());
    EXPECT_EQ(KLIB::CharStatus::Ok, target.push_back(42));
    // The target keeps its own limit of 3. The old 42 is replaced, 0, 1 and 2 are taken over, and
    // 3 and 4 are dropped.
    target = source;
    EXPECT_EQ(target.capacityLimit(), 3u);
    ASSERT_EQ(target.size(), 3u);
    EXPECT_EQ(target[0], 0);
    EXPECT_EQ(target[2], 2);
    // Assigning through the reference is a self-assignment. Clearing the target first would lose
    // the elements about to be copied.
    KVector<int>& self = target;
    target = self;
    EXPECT_EQ(target.size(), 3u);
}

// Elements with destructors are destroyed by clear and by the vector's end, once each.
TEST_F(KVectorTest, ElementsAreDestroyedOnce)
{
    // Static because a local class cannot use an automatic variable of the enclosing function. It
    // is reset below so that a repeated run starts from 0.
    static int alive = 0;
    struct Counted {
        Counted() { ++alive; }
        // push_back stores copies, so copies must count as well. Otherwise their destructors would
        // push the number below zero.
        Counted(const Counted&) { ++alive; }
        ~Counted() { --alive; }
    };
    alive = 0;
    {
        KVector<Counted> vector(4, KAllocator<Counted>("counted", heapId_));
        Counted one;
        EXPECT_EQ(KLIB::CharStatus::Ok, vector.push_back(one));
        EXPECT_EQ(KLIB::CharStatus::Ok, vector.push_back(one));
        // The local object plus two copies in the vector. After clear only the local one remains.
        EXPECT_EQ(alive, 3);
        vector.clear();
        EXPECT_EQ(alive, 1);
        EXPECT_EQ(KLIB::CharStatus::Ok, vector.push_back(one));
        EXPECT_EQ(alive, 2);
    }
    // A missed destructor would leave this above 0, a double one below.
    EXPECT_EQ(alive, 0);
}

TEST(KAllocator, EqualWhenServedByTheSameHeap)
{
    // Two allocators are equal when their heap numbers match, because either can then release what
    // the other allocated. The tag plays no part.
    EXPECT_TRUE(KAllocator<int>("a", 0) == KAllocator<int>("b", 0));
    EXPECT_TRUE(KAllocator<int>("a", 0) != KAllocator<int>("a", 1));
    // Converting to another element type keeps the heap number and the tag.
    const KAllocator<char> rebound(KAllocator<int>("tag", 3));
    EXPECT_EQ(rebound.heapId(), 3);
    EXPECT_STREQ(rebound.tag(), "tag");
}

} // namespace
