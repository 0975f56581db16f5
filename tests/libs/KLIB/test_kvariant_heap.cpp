// KVariant and KVariantArray storage on heap 0: what they ask for, and what happens when it
// has nothing to give.
#include "GlobalHeapSwap.h"
#include "KLIB/kvariantarray.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
const u8 kBytes[3] = {1, 2, 3};

TEST(KVariantNoMemory, SettersLeaveTheVariantInvalid)
{
    // Both variants get their storage while the heap still works. Built after the swap they would
    // already be invalid, and the setters would have nothing to discard.
    KVariant text("old", 10);
    KVariant block(kBytes, 3);
    FailingGlobalHeap failing;

    EXPECT_EQ(KVARIANT_ERROR_MEMORY, text.setString("new", 10));
    EXPECT_EQ(KVARIANT_TYPE_INVALID, text.getType());
    EXPECT_EQ(nullptr, text.toString());
    // A null text reports the memory code too, so setting one is not a way around the need for
    // storage.
    EXPECT_EQ(KVARIANT_ERROR_MEMORY, text.setString(nullptr, 10));
    EXPECT_EQ(KVARIANT_TYPE_INVALID, text.getType());

    EXPECT_EQ(KVARIANT_ERROR_MEMORY, block.setBinary(kBytes, 3));
    EXPECT_EQ(KVARIANT_TYPE_INVALID, block.getType());
    EXPECT_EQ(nullptr, block.toBinary());

    EXPECT_FALSE(KVariant("abc", 10).isValid());
    EXPECT_FALSE(KVariant(kBytes, 3).isValid());
    EXPECT_EQ(KVARIANT_SUCCESS, text.setUInt32(5)); // numbers need no storage
}

TEST(KVariantNoMemory, OverlongTextStillReportsTheMemoryFailure)
{
    const std::string text(2000, 'x');
    FailingGlobalHeap failing;
    KVariant v;
    // Two problems meet here, a text of 2000 characters and a heap that gives nothing. The memory
    // code has to win.
    EXPECT_EQ(KVARIANT_ERROR_MEMORY, v.setString(text.c_str(), 2000));
    EXPECT_FALSE(v.isValid());
}

// A copy that cannot be allocated is invalid, never a text or block type without storage.
TEST(KVariantNoMemory, FailedCopyIsInvalid)
{
    const KVariant text("copied", 10);
    const KVariant block(kBytes, 3);
    // Starts as a valid float, so an invalid type after the assignment shows that the old value
    // was dropped and not kept on failure.
    KVariant assigned(1.5f);
    FailingGlobalHeap failing;

    for (const KVariant* source : {&text, &block}) {
        const KVariant constructed(*source);
        EXPECT_EQ(KVARIANT_TYPE_INVALID, constructed.getType());
        assigned = *source;
        EXPECT_EQ(KVARIANT_TYPE_INVALID, assigned.getType());
        // Preset to true so that the false below must have been written by getStringLength.
        bool ok = true;
        EXPECT_EQ(0u, assigned.getStringLength(&ok));
        EXPECT_FALSE(ok);
        EXPECT_EQ(0u, assigned.getBinaryLength(&ok));
        EXPECT_FALSE(ok);
        EXPECT_FALSE(assigned == *source);
    }
    // A number copies under the same failing heap, and assigning it brings the invalid variant
    // back into use.
    const KVariant number(7);
    assigned = number;
    EXPECT_EQ(7, assigned.toInt32());
}

TEST(KVariantArrayNoMemory, OwningArrayIsInvalid)
{
    FailingGlobalHeap failing;
    // Width 4 and length 8 are a valid shape for this type, so the refusal comes from the heap
    // alone.
    KVariantArray array(KVARIANT_TYPE_INT32, 4, 8);
    EXPECT_EQ(KVARIANT_TYPE_INVALID, array.getType());
    EXPECT_EQ(0u, array.getSize());
    EXPECT_EQ(0u, array.getLength());
    EXPECT_EQ(KVARIANT_ERROR_ARGUMENT, array.setValue(0, KVariant(1)));
}

TEST(KVariantArrayNoMemory, ReadingATextElementReportsSuccessButLeavesNoText)
{
    // The array borrows this memory and is valid without the heap. What fails is the text copy
    // that the output variant needs.
    char memory[4] = {'a', 'b', 0, 0};
    KVariantArray array(memory, KVARIANT_TYPE_STRING, 4, 1);
    KVariant out(3);
    FailingGlobalHeap failing;
    // The setter's failure does not reach the return value, so a caller has to look at the type of
    // the output as well.
    EXPECT_EQ(KVARIANT_SUCCESS, array.getValue(&out, 0));
    EXPECT_EQ(KVARIANT_TYPE_INVALID, out.getType());
}

TEST(KVariantNoMemory, HeapWorksAgainAfterwards)
{
    {
        FailingGlobalHeap failing;
    }
    KVariant v;
    EXPECT_EQ(KVARIANT_SUCCESS, v.setString("back", 10));
    EXPECT_STREQ("back", v.toString());
}
} // namespace

namespace {
// ---- What the storage blocks look like on the heap ----

struct TaggedBlocks : ::testing::Test {
    // The log is static and outlives a test. Clearing it on both sides keeps the count in only()
    // to the current test.
    void SetUp() override { RecordingGlobalHeap::allocations().clear(); }
    void TearDown() override { RecordingGlobalHeap::allocations().clear(); }

    // Returns a value, so it cannot use ASSERT. With an empty log it hands out a record with a
    // null block, which header() turns into an empty vector, and the comparison fails without
    // reading through null.
    static const RecordingGlobalHeap::Allocation& only()
    {
        static const RecordingGlobalHeap::Allocation none{0, "", nullptr};
        const auto& log = RecordingGlobalHeap::allocations();
        EXPECT_EQ(1u, log.size());
        return log.empty() ? none : log.front();
    }
    static std::vector<u8> header(const RecordingGlobalHeap::Allocation& a)
    {
        return a.block ? std::vector<u8>(a.block, a.block + 8) : std::vector<u8>();
    }
};

TEST_F(TaggedBlocks, TextBlock)
{
    // Declared before the variant and so destroyed after it: the variant gives its block back
    // while the swap is still in place.
    GlobalHeapSwap<RecordingGlobalHeap> recording;
    const KVariant v("abc", 10);
    // Three characters and the terminator make 4 bytes, and the header in front adds 8, giving 12.
    EXPECT_EQ(4u + 8u, only().size);
    EXPECT_EQ("KVariant::m_Value.m_pString", only().tag);
    // The header starts with the payload size, high byte first, followed by four zero bytes. The
    // outer parentheses stop the macro from splitting its arguments at the commas in the braces.
    EXPECT_EQ((std::vector<u8>{0, 0, 0, 4, 0, 0, 0, 0}), header(only()));
}

TEST_F(TaggedBlocks, BinaryBlock)
{
    GlobalHeapSwap<RecordingGlobalHeap> recording;
    const KVariant v(kBytes, 3);
    // A binary payload is 4 bytes longer than its data: 3 + 4 = 7, the count in the header below,
    // and 15 with the header.
    EXPECT_EQ(3u + 4u + 8u, only().size);
    EXPECT_EQ("KVariant::m_Value.m_pBinary", only().tag);
    EXPECT_EQ((std::vector<u8>{0, 0, 0, 7, 0, 0, 0, 0}), header(only()));
}

TEST_F(TaggedBlocks, OwnedArrayBlockIsZeroedAndCountsBytes)
{
    GlobalHeapSwap<RecordingGlobalHeap> recording;
    const KVariantArray array(KVARIANT_TYPE_INT32, 2, 3);
    // Three elements of 2 bytes give 6, and the header records those 6 bytes, not the 3 elements.
    EXPECT_EQ(6u + 8u, only().size);
    EXPECT_EQ("KVariantArray::m_pMemory", only().tag);
    EXPECT_EQ((std::vector<u8>{0, 0, 0, 6, 0, 0, 0, 0}), header(only()));
    const u8* payload = only().block + 8;
    EXPECT_EQ((std::vector<u8>(6, 0)), std::vector<u8>(payload, payload + 6));
}

TEST_F(TaggedBlocks, BorrowedArrayAndNumbersAllocateNothing)
{
    GlobalHeapSwap<RecordingGlobalHeap> recording;
    u8 memory[8];
    const KVariantArray array(memory, KVARIANT_TYPE_UINT32, 4, 2);
    KVariant v(1);
    v = 2u;
    v = 0.5f;
    EXPECT_TRUE(RecordingGlobalHeap::allocations().empty());
}
} // namespace
