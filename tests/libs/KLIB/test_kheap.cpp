/*
 * Checks how heap managers are registered by id and how KNew, KDelete and the headed-block
 * functions allocate and release through them. An allocation looks up the manager for an id, asks
 * it for the payload plus eight bytes, and writes the id and count into that header. A release
 * gets just the payload pointer and reads the header to find the heap and the number of objects.
 * The recording heap behind id 7 is shared by the tests, so a test calls recordingHeap() first to
 * clear what an earlier one left.
 */
#include "KLIB/kheap.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// A heap that records what it is asked and can be told to fail.
class RecordingHeap : public KLIB::IHeapManager {
public:
    const char* getName() const override { return "RecordingHeap"; }
    u32 getMaxBlock() const override { return 0x100000; }
    // A refused request is counted and recorded as well, so tests can check sizes that are not
    // really allocated.
    void* allocateMemory(u32 size, bool trace, const char* tag) override
    {
        lastSize = size;
        lastTrace = trace;
        lastTag = tag ? tag : "";
        ++allocations;
        return failAllocations ? nullptr : std::malloc(size);
    }
    // The block is released even when freeResult reports a failure, so the failure test leaks
    // nothing. lastTrace is shared with allocation, so check it before the next heap call.
    u32 freeMemory(void* block, bool trace) override
    {
        lastFreed = block;
        lastTrace = trace;
        ++frees;
        std::free(block);
        return freeResult;
    }
    int debugOutput(const char*, ...) override { return 0; }

    u32 lastSize = 0;
    bool lastTrace = false;
    std::string lastTag;
    void* lastFreed = nullptr;
    int allocations = 0;
    int frees = 0;
    bool failAllocations = false;
    u32 freeResult = 0;
};

const KLIB::HeapId kRecordingHeapId = 7;
// The registry tests need this slot empty for the whole process; registering a heap under it would
// break them.
const KLIB::HeapId kNeverRegisteredId = 5;

// Registrations last for the process, so the recording heap is registered once and reset per use.
RecordingHeap& recordingHeap()
{
    static RecordingHeap heap;
    static const u32 registered = KLIB::SubscribeHeapId(kRecordingHeapId, heap);
    EXPECT_EQ(KLIB_OK, registered);
    // Assigning over the object clears its records but keeps its address, which is what the
    // registry holds.
    heap = RecordingHeap();
    // The trace flag belongs to the registry and not to the heap object, so the assignment above
    // does not reset it.
    EXPECT_EQ(KLIB_OK, KLIB::SetHeapDebugOutput(kRecordingHeapId, false));
    return heap;
}

std::vector<u8> headerBytes(const void* payload)
{
    const u8* header = static_cast<const u8*>(payload) - KLIB::kBlockHeaderSize;
    return std::vector<u8>(header, header + KLIB::kBlockHeaderSize);
}

// Records the order in which objects are built and destroyed.
struct Tracked {
    // Holds addresses of objects that are already gone, so compare them but do not dereference
    // them.
    static std::vector<const Tracked*> destroyed;
    static int copies;
    int value = 41;
    Tracked() = default;
    Tracked(const Tracked& other) : value(other.value) { ++copies; }
    ~Tracked() { destroyed.push_back(this); }
};
std::vector<const Tracked*> Tracked::destroyed;
int Tracked::copies = 0;

struct Base {
    virtual ~Base() = default;
};
struct Derived : Base {
    static int destructions;
    ~Derived() override { ++destructions; }
};
int Derived::destructions = 0;

} // namespace

TEST(HeapRegistry, GlobalHeapHoldsIdZero)
{
    EXPECT_EQ(KLIB::GetGlobalHeapManager(), KLIB::GetHeapManager(0));
    RecordingHeap other;
    // Id zero is in range but taken, which gives KLIB_E_ARGUMENT; an id outside the range gives
    // KLIB_E_FAIL.
    EXPECT_EQ(KLIB_E_ARGUMENT, KLIB::SubscribeHeapId(0, other));
    EXPECT_EQ(KLIB::GetGlobalHeapManager(), KLIB::GetHeapManager(0));
}

TEST(HeapRegistry, IdsAbove31AreRefused)
{
    RecordingHeap other;
    EXPECT_EQ(KLIB_E_FAIL, KLIB::SubscribeHeapId(32, other));
    EXPECT_EQ(KLIB_E_FAIL, KLIB::SubscribeHeapId(255, other));
    EXPECT_EQ(nullptr, KLIB::GetHeapManager(32));
    EXPECT_EQ(nullptr, KLIB::GetHeapManager(255));
    EXPECT_EQ(KLIB_E_FAIL, KLIB::SetHeapDebugOutput(32, true));
    EXPECT_FALSE(KLIB::GetHeapDebugOutputMode(32));
}

TEST(HeapRegistry, EmptySlotHasNoManagerAndNoTrace)
{
    EXPECT_EQ(nullptr, KLIB::GetHeapManager(kNeverRegisteredId));
    EXPECT_EQ(KLIB_E_FAIL, KLIB::SetHeapDebugOutput(kNeverRegisteredId, true));
    EXPECT_FALSE(KLIB::GetHeapDebugOutputMode(kNeverRegisteredId));
}

TEST(HeapRegistry, SecondRegistrationOfAnIdIsRefused)
{
    RecordingHeap& heap = recordingHeap();
    EXPECT_EQ(&heap, KLIB::GetHeapManager(kRecordingHeapId));
    RecordingHeap other;
    EXPECT_EQ(KLIB_E_ARGUMENT, KLIB::SubscribeHeapId(kRecordingHeapId, other));
    EXPECT_EQ(&heap, KLIB::GetHeapManager(kRecordingHeapId));
}

TEST(HeapRegistry, TraceFlagIsPerIdAndReachesTheManager)
{
    RecordingHeap& heap = recordingHeap();
    EXPECT_EQ(0u, KLIB::SetHeapDebugOutput(kRecordingHeapId, true));
    EXPECT_TRUE(KLIB::GetHeapDebugOutputMode(kRecordingHeapId));
    EXPECT_FALSE(KLIB::GetHeapDebugOutputMode(0));

    int* values = KLIB::KNew<int>(kRecordingHeapId, "traced", 2);
    ASSERT_NE(nullptr, values);
    EXPECT_TRUE(heap.lastTrace);
    EXPECT_EQ("traced", heap.lastTag);

    // The flag is read again at release, so a block allocated with tracing on is freed without it
    // once the flag is off.
    EXPECT_EQ(0u, KLIB::SetHeapDebugOutput(kRecordingHeapId, false));
    EXPECT_EQ(0u, KLIB::KDelete(values));
    EXPECT_FALSE(heap.lastTrace);
}

TEST(GlobalHeap, NameLimitAndNullFree)
{
    KLIB::IHeapManager* global = KLIB::GetGlobalHeapManager();
    ASSERT_NE(nullptr, global);
    EXPECT_STREQ("GlobalHeapManager", global->getName());
    EXPECT_EQ(0xFFFFFFFFu, global->getMaxBlock());
    EXPECT_EQ(KLIB_E_FAIL, global->freeMemory(nullptr, true));
    void* block = global->allocateMemory(16, true, nullptr);
    ASSERT_NE(nullptr, block);
    EXPECT_EQ(0u, global->freeMemory(block, true));
    EXPECT_EQ(0, global->debugOutput("%s", "discarded"));
}

namespace {

// The global manager's trace lines, caught through its own sink.
class CapturingGlobalHeap : public KLIB::GlobalHeapManagerBase {
public:
    // The attribute counts the implicit this as argument 1, so the format is 2 and the values
    // start at 3.
    __attribute__((format(printf, 2, 3))) int debugOutput(const char* format, ...) override
    {
        char line[256];
        va_list args;
        va_start(args, format);
        std::vsnprintf(line, sizeof line, format, args);
        va_end(args);
        lines.push_back(line);
        return 0;
    }
    std::vector<std::string> lines;
};

} // namespace

TEST(GlobalHeap, TraceLinesNameSizeAndTag)
{
    CapturingGlobalHeap heap;
    void* block = heap.allocateMemory(24, true, nullptr);
    ASSERT_NE(nullptr, block);
    ASSERT_EQ(1u, heap.lines.size());
    char expected[128];
    // A null tag is printed as four question marks. The pointer is narrowed to 32 bits because
    // %08X takes an unsigned int, so on a 64-bit platform the low half is compared.
    std::snprintf(expected, sizeof expected, "     GlobalHeapManager::new    > 0x%08X (%12d) = ????\n",
                  static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(block)), 24);
    EXPECT_EQ(expected, heap.lines[0]);

    EXPECT_EQ(KLIB_OK, heap.freeMemory(block, true));
    ASSERT_EQ(2u, heap.lines.size());
    std::snprintf(expected, sizeof expected, "     GlobalHeapManager::delete > 0x%08X\n",
                  static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(block)));
    EXPECT_EQ(expected, heap.lines[1]);

    block = heap.allocateMemory(8, false, "quiet");
    EXPECT_EQ(KLIB_OK, heap.freeMemory(block, false));
    EXPECT_EQ(2u, heap.lines.size());
}

TEST(KNew, RefusesCountZeroAndAbove24Bits)
{
    EXPECT_EQ(nullptr, KLIB::KNew<int>(0, "zero", 0));
    EXPECT_EQ(nullptr, KLIB::KNew<int>(0, "huge", 0x1000000));
    EXPECT_EQ(nullptr, KLIB::KNew<int>(kNeverRegisteredId, "no heap", 1));
    EXPECT_EQ(nullptr, KLIB::KNew<int>(32, "bad id", 1));
}

TEST(KNew, LargestCountAsksForExactByteSize)
{
    RecordingHeap& heap = recordingHeap();
    // Failing the request avoids a real allocation of about 64 MB while the size is still
    // recorded: 16777215 * 4 + 8 = 67108868. That is above the heap's getMaxBlock, so KNew does
    // not apply that limit itself.
    heap.failAllocations = true;
    EXPECT_EQ(nullptr, KLIB::KNew<u32>(kRecordingHeapId, "largest", 0xFFFFFF));
    EXPECT_EQ(1, heap.allocations);
    EXPECT_EQ(0xFFFFFFu * 4 + 8, heap.lastSize);
}

// The count is within 24 bits, but 0xFFFFFF * 512 is 0x1FFFFFE00. Cut to 32 bits it would be
// 0xFFFFFE00, a block too small for the objects, so KNew must refuse before it asks the heap.
TEST(KNew, ByteSizeBeyond32BitsIsRefusedNotWrapped)
{
    struct Big {
        u8 bytes[512];
    };
    RecordingHeap& heap = recordingHeap();
    EXPECT_EQ(nullptr, KLIB::KNew<Big>(kRecordingHeapId, "too big", 0xFFFFFF));
    EXPECT_EQ(0, heap.allocations);
}

TEST(KNew, HeaderNamesHeapAndCount)
{
    u8* bytes = KLIB::KNew<u8>(0, "three", 3);
    ASSERT_NE(nullptr, bytes);
    EXPECT_EQ((std::vector<u8>{0, 0, 0, 3, 0, 0, 0, 0}), headerBytes(bytes));
    EXPECT_EQ(0u, KLIB::KDelete(bytes));

    recordingHeap();
    u8* many = KLIB::KNew<u8>(kRecordingHeapId, "many", 0x123456);
    ASSERT_NE(nullptr, many);
    EXPECT_EQ((std::vector<u8>{7, 0x12, 0x34, 0x56, 0, 0, 0, 0}), headerBytes(many));
    EXPECT_EQ(0u, KLIB::KDelete(many));
}

TEST(KNew, ConstructsEachObjectOrCopiesTheInitialValue)
{
    Tracked::copies = 0;
    Tracked* plain = KLIB::KNew<Tracked>(0, "plain", 4);
    ASSERT_NE(nullptr, plain);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(41, plain[i].value);
    EXPECT_EQ(0, Tracked::copies);

    Tracked initial;
    initial.value = 7;
    Tracked* copied = KLIB::KNew<Tracked>(0, "copied", 3, initial);
    ASSERT_NE(nullptr, copied);
    // One copy per object, with no extra temporary; the default constructor does not count.
    EXPECT_EQ(3, Tracked::copies);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(7, copied[i].value);

    KLIB::KDelete(plain);
    KLIB::KDelete(copied);
}

TEST(KDelete, NullIsRefused)
{
    EXPECT_EQ(KLIB_E_FAIL, KLIB::KDelete(static_cast<int*>(nullptr)));
}

TEST(KDelete, DestroysEveryObjectOnceInAscendingOrder)
{
    Tracked* objects = KLIB::KNew<Tracked>(0, "order", 5);
    ASSERT_NE(nullptr, objects);
    Tracked::destroyed.clear();
    EXPECT_EQ(0u, KLIB::KDelete(objects));
    ASSERT_EQ(5u, Tracked::destroyed.size());
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(objects + i, Tracked::destroyed[i]);
}

TEST(KDelete, SingleObjectThroughItsInterface)
{
    Derived::destructions = 0;
    // KDelete finds the header eight bytes before the pointer it gets, so this depends on the Base
    // part starting at the address of the Derived object.
    Base* object = KLIB::KNew<Derived>(0, "derived", 1);
    ASSERT_NE(nullptr, object);
    EXPECT_EQ(0u, KLIB::KDelete(object));
    EXPECT_EQ(1, Derived::destructions);
}

TEST(KDelete, FreesTheHeaderAddressOnTheNamedHeap)
{
    RecordingHeap& heap = recordingHeap();
    int* values = KLIB::KNew<int>(kRecordingHeapId, "free", 2);
    ASSERT_NE(nullptr, values);
    u8* header = reinterpret_cast<u8*>(values) - 8;
    EXPECT_EQ(0u, KLIB::KDelete(values));
    EXPECT_EQ(header, heap.lastFreed);
    EXPECT_EQ(1, heap.frees);
}

TEST(KDelete, FailedFreeIsReportedAsTopBitOnly)
{
    RecordingHeap& heap = recordingHeap();
    heap.freeResult = 0x80000007u;
    int* values = KLIB::KNew<int>(kRecordingHeapId, "fails", 1);
    ASSERT_NE(nullptr, values);
    // KDelete reduces the heap's failure code to KLIB_E_FAIL, so a caller learns that the free
    // failed but not why.
    EXPECT_EQ(KLIB_E_FAIL, KLIB::KDelete(values));
}

TEST(KDelete, UnknownHeapInHeaderDestroysNothing)
{
    // The block is on the stack, so nothing may pass it to a heap. The alignment keeps the payload
    // behind the eight-byte header aligned for Tracked.
    alignas(8) u8 block[8 + sizeof(Tracked)];
    KLIB::WriteBlockHeader(block, kNeverRegisteredId, 1);
    Tracked* object = new (block + 8) Tracked();
    Tracked::destroyed.clear();
    // The manager is looked up before the first destructor runs, so a failure leaves the object
    // alive and it has to be destroyed by hand below.
    EXPECT_EQ(KLIB_E_FAIL, KLIB::KDelete(object));
    EXPECT_TRUE(Tracked::destroyed.empty());
    object->~Tracked();
}

namespace {

// built counts finished constructions, so the third constructor finds 2 and throws before it is
// counted.
struct ThrowsOnThird {
    static int built;
    static int destroyed;
    ThrowsOnThird()
    {
        if (built == 2)
            throw std::runtime_error("third");
        ++built;
    }
    ~ThrowsOnThird() { ++destroyed; }
};
int ThrowsOnThird::built = 0;
int ThrowsOnThird::destroyed = 0;

} // namespace

TEST(KNew, ThrowingConstructorUndoesTheBlock)
{
    RecordingHeap& heap = recordingHeap();
    EXPECT_THROW(KLIB::KNew<ThrowsOnThird>(kRecordingHeapId, "throws", 4), std::runtime_error);
    // The two finished objects are destroyed. The third has no destructor call because its
    // constructor did not finish, and the fourth was not started.
    EXPECT_EQ(2, ThrowsOnThird::destroyed);
    EXPECT_EQ(1, heap.frees);
}

TEST(HeadedBlock, OwnedBufferIsZeroedAndCountsBytes)
{
    u8* buffer = static_cast<u8*>(KLIB::AllocateHeadedBlock(0, "KLIB::KDataStream", 2048));
    ASSERT_NE(nullptr, buffer);
    // For a headed block the count is its payload size in bytes: 2048 is 0x000800.
    EXPECT_EQ((std::vector<u8>{0, 0x00, 0x08, 0x00, 0, 0, 0, 0}), headerBytes(buffer));
    EXPECT_EQ(0, KLIB::HeadedBlockHeapId(buffer));
    EXPECT_EQ(2048u, KLIB::HeadedBlockCount(buffer));
    for (u32 i = 0; i < 2048; ++i)
        ASSERT_EQ(0, buffer[i]);
    EXPECT_EQ(0u, KLIB::ReleaseHeadedBlock(buffer));
}

TEST(HeadedBlock, LimitsAndUnknownHeaps)
{
    EXPECT_EQ(nullptr, KLIB::AllocateHeadedBlock(0, "too big", 0x1000000));
    EXPECT_EQ(nullptr, KLIB::AllocateHeadedBlock(kNeverRegisteredId, "no heap", 4));
    EXPECT_EQ(KLIB_E_FAIL, KLIB::ReleaseHeadedBlock(nullptr));

    alignas(8) u8 block[12] = {};
    KLIB::WriteBlockHeader(block, kNeverRegisteredId, 4);
    EXPECT_EQ(KLIB_E_FAIL, KLIB::ReleaseHeadedBlock(block + 8));
}

TEST(HeadedBlock, ReleaseGoesToTheHeapInTheHeader)
{
    RecordingHeap& heap = recordingHeap();
    ASSERT_EQ(0u, KLIB::SetHeapDebugOutput(kRecordingHeapId, true));
    void* buffer = KLIB::AllocateHeadedBlock(kRecordingHeapId, "tagged", 10);
    ASSERT_NE(nullptr, buffer);
    // Ten payload bytes plus the eight-byte header.
    EXPECT_EQ(18u, heap.lastSize);
    EXPECT_EQ("tagged", heap.lastTag);
    EXPECT_TRUE(heap.lastTrace);
    EXPECT_EQ(0u, KLIB::ReleaseHeadedBlock(buffer));
    EXPECT_EQ(static_cast<u8*>(buffer) - 8, heap.lastFreed);
}
