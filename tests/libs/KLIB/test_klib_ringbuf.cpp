/*
 * Checks the KLIB ring buffer, whose whole state between calls is a T_KLIB_RINGBUF record over
 * storage that the caller supplies. Init ties the two together, after which writes and reads move
 * elements and the size functions report how many are held and how many still fit. Some tests set
 * the positions in the record by hand to reach states that ordinary calls would not leave. The
 * last one runs random traffic against a std::deque until the lap counter has wrapped several
 * times.
 */
#include "KLIB/klib_base.h"
#include "KLIB/klib_status.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <random>
#include <vector>

namespace {

// Owns the storage together with the record. The record refers to the vector's memory, so a copy
// of a Ring would still work on the storage of the original.
struct Ring {
    std::vector<u32> storage;
    T_KLIB_RINGBUF record{};

    // One u32 per element, and one to spare, is enough for the element sizes in use, 1, 2 and 4
    // bytes.
    Ring(u32 elementSize, u32 capacity) : storage(capacity + 1)
    {
        EXPECT_EQ(0u, klib_ringBufInit(elementSize, capacity, storage.data(), &record));
    }
};

} // namespace

TEST(KlibRingBuffer, OverfillThenDrainInSteps)
{
    Ring ring(1, 4);
    const u8 in[6] = {1, 2, 3, 4, 5, 6};
    u32 stored = 99;
    // A write that does not fit is not refused: the first four elements go in, the last two are
    // dropped, and the status reports it.
    EXPECT_EQ(KLIB_E_OVERFLOW, klib_ringBufSetData(6, in, &stored, &ring.record));
    EXPECT_EQ(4u, stored);
    EXPECT_EQ(4u, klib_ringBufGetDataSize(&ring.record));
    EXPECT_EQ(0u, klib_ringBufGetBlankSize(&ring.record));

    u8 out[3] = {};
    u32 taken = 99;
    // The returned 4 is a status meaning that elements remain, not their number; only one is left
    // here.
    EXPECT_EQ(4u, klib_ringBufGetData(3, out, &taken, &ring.record));
    EXPECT_EQ(3u, taken);
    EXPECT_EQ((std::vector<u8>{1, 2, 3}), std::vector<u8>(out, out + 3));
    // Asking for more than is held is no error: the one element is delivered, and 0 says that the
    // ring is now empty. Only the next read, on an empty ring, fails.
    EXPECT_EQ(0u, klib_ringBufGetData(3, out, &taken, &ring.record));
    EXPECT_EQ(1u, taken);
    EXPECT_EQ(4, out[0]);
    EXPECT_EQ(KLIB_E_PARAM, klib_ringBufGetData(3, out, &taken, &ring.record));
    EXPECT_EQ(0u, taken);
}

TEST(KlibRingBuffer, InitRefusesBadSizesAndLeavesTheRecord)
{
    u32 storage[4];
    T_KLIB_RINGBUF record{};
    // A marker to show that a refused init writes nothing to the record.
    record.capacity = 77;
    EXPECT_EQ(KLIB_E_ARGUMENT, klib_ringBufInit(3, 4, storage, &record));
    EXPECT_EQ(KLIB_E_ARGUMENT, klib_ringBufInit(8, 4, storage, &record));
    EXPECT_EQ(KLIB_E_ARGUMENT, klib_ringBufInit(1, 0x1000001, storage, &record));
    EXPECT_EQ(KLIB_E_ARGUMENT, klib_ringBufInit(1, 4, nullptr, &record));
    EXPECT_EQ(KLIB_E_ARGUMENT, klib_ringBufInit(1, 4, storage, nullptr));
    EXPECT_EQ(77u, record.capacity);
    // 2^24 elements have the indices 0 to 0xFFFFFF, which just fill the 24 index bits of a
    // position. Init must not touch the storage, since the array holds only four elements.
    EXPECT_EQ(0u, klib_ringBufInit(4, 0x1000000, storage, &record)); // largest capacity; storage unused
    EXPECT_EQ(0x1000000u, klib_ringBufGetBlankSize(&record));
}

TEST(KlibRingBuffer, FullAndClear)
{
    Ring ring(2, 5);
    // Marks the whole ring as held without copying anything in, so the next write finds no room.
    EXPECT_EQ(0u, klib_ringBufFull(&ring.record));
    EXPECT_EQ(5u, klib_ringBufGetDataSize(&ring.record));
    EXPECT_EQ(0u, klib_ringBufGetBlankSize(&ring.record));
    u32 stored = 9;
    const u16 one = 1;
    EXPECT_EQ(KLIB_E_OVERFLOW, klib_ringBufSetData(1, &one, &stored, &ring.record));
    EXPECT_EQ(0u, stored);
    EXPECT_EQ(0u, klib_ringBufClear(&ring.record));
    EXPECT_EQ(0u, klib_ringBufGetDataSize(&ring.record));
    EXPECT_EQ(5u, klib_ringBufGetBlankSize(&ring.record));
}

TEST(KlibRingBuffer, InconsistentPositionsAreReported)
{
    Ring ring(1, 8);
    u8 byte = 0;
    u32 count = 0;
    // The top byte of a position is the lap and the low 24 bits are the index. The write position
    // may be on the lap of the read position or one ahead; two laps would mean 16 elements in a
    // ring of 8. The size functions return the error code in place of a count.
    ring.record.writePosition = 0x02000000; // two laps ahead
    EXPECT_EQ(KLIB_E_TOO_SMALL, klib_ringBufGetDataSize(&ring.record));
    EXPECT_EQ(KLIB_E_TOO_SMALL, klib_ringBufGetBlankSize(&ring.record));
    EXPECT_EQ(KLIB_E_TOO_SMALL, klib_ringBufSetData(1, &byte, &count, &ring.record));
    EXPECT_EQ(KLIB_E_TOO_SMALL, klib_ringBufGetData(1, &byte, &count, &ring.record));

    ring.record.writePosition = 1; // same lap, write behind read
    ring.record.readPosition = 3;
    EXPECT_EQ(KLIB_E_TOO_SMALL, klib_ringBufGetDataSize(&ring.record));

    // Would mean 8 + 5 - 2 = 11 elements in a ring of 8.
    ring.record.writePosition = 0x01000005; // one lap ahead but past the read index
    ring.record.readPosition = 2;
    EXPECT_EQ(KLIB_E_TOO_SMALL, klib_ringBufGetDataSize(&ring.record));

    ring.record.writePosition = 9; // index beyond the capacity
    ring.record.readPosition = 0;
    EXPECT_EQ(KLIB_E_TOO_SMALL, klib_ringBufGetDataSize(&ring.record));

    // The lap byte wraps, so this is one lap ahead and valid: two elements from index 6 to the end
    // and one at the start make 3.
    ring.record.writePosition = 0x00000001; // lap 0 follows lap 255
    ring.record.readPosition = 0xFF000006;
    EXPECT_EQ(3u, klib_ringBufGetDataSize(&ring.record));
}

TEST(KlibRingBuffer, ZeroCountReadReportsWhatRemains)
{
    Ring ring(1, 4);
    const u8 in[2] = {1, 2};
    u32 count = 0;
    ASSERT_EQ(0u, klib_ringBufSetData(2, in, &count, &ring.record));
    // With a count of 0 the output pointer may be null. The status is still 4, as two elements are
    // held.
    EXPECT_EQ(4u, klib_ringBufGetData(0, nullptr, &count, &ring.record));
    EXPECT_EQ(0u, count);
}

// Random writes and reads against a queue model, far more than 256 laps, in each element size.
class KlibRingBufferLaps : public ::testing::TestWithParam<u32> {};

TEST_P(KlibRingBufferLaps, FillsStayCorrectOverManyLaps)
{
    const u32 elementSize = GetParam();
    const u32 capacity = 4;
    Ring ring(elementSize, capacity);
    std::deque<u32> model;
    std::mt19937 random(elementSize);
    // Limits the values to what one element can hold. Size 4 is handled apart because shifting a
    // 32-bit value by 32 is undefined.
    const u32 mask = elementSize == 4 ? 0xFFFFFFFFu : (1u << (8 * elementSize)) - 1;
    u32 next = 0;
    u64 moved = 0;
    // 3072 elements through a ring of 4 are 768 laps, so the lap byte wraps three times.
    while (moved < 256 * capacity * 3) {
        // Up to 5, one more than the capacity, so that writes overflow even an empty ring.
        const u32 count = random() % 6;
        std::vector<u8> bytes(count * elementSize);
        std::vector<u32> values;
        for (u32 i = 0; i < count; ++i) {
            // The odd factor gives consecutive counters different low bytes, so misplaced elements
            // show even at size 1.
            const u32 value = (next++ * 2654435761u) & mask;
            values.push_back(value);
            std::memcpy(bytes.data() + i * elementSize, &value, elementSize); // little-endian host
        }
        if (random() % 2) {
            u32 stored = 0;
            const u32 room = capacity - u32(model.size());
            const u32 status = klib_ringBufSetData(count, bytes.data(), &stored, &ring.record);
            ASSERT_EQ(std::min(count, room), stored);
            ASSERT_EQ(count > room ? KLIB_E_OVERFLOW : 0u, status);
            // Only the elements that were stored enter the model; the rest of the batch is lost,
            // as it is in the ring.
            model.insert(model.end(), values.begin(), values.begin() + stored);
            moved += stored;
        } else {
            u32 taken = 0;
            const bool wasEmpty = model.empty();
            const u32 status = klib_ringBufGetData(count, bytes.data(), &taken, &ring.record);
            if (wasEmpty) {
                // An empty ring reports this even when the requested count is 0.
                ASSERT_EQ(KLIB_E_PARAM, status);
                ASSERT_EQ(0u, taken);
                continue;
            }
            ASSERT_EQ(std::min<u32>(count, u32(model.size())), taken);
            for (u32 i = 0; i < taken; ++i) {
                u32 value = 0;
                std::memcpy(&value, bytes.data() + i * elementSize, elementSize);
                ASSERT_EQ(model.front(), value);
                model.pop_front();
            }
            ASSERT_EQ(model.empty() ? 0u : 4u, status);
        }
        ASSERT_EQ(model.size(), klib_ringBufGetDataSize(&ring.record));
        ASSERT_EQ(capacity - model.size(), klib_ringBufGetBlankSize(&ring.record));
    }
}

INSTANTIATE_TEST_SUITE_P(ElementSizes, KlibRingBufferLaps, ::testing::Values(1u, 2u, 4u));
