/*
 * Moves runs of elements between caller buffers and a circular store, deriving the fill from the
 * two positions alone, so no separate count has to be kept in step. Storing moves only the write
 * position and taking only the read position; both first have the fill checked, copy in at most
 * two runs, then advance. A ring has to go through klib_ringBufInit before the other calls, since
 * they rely on its capacity and element size.
 */
#include "KLIB/klib_ringbuf.h"

#include <algorithm>
#include <cstring>

namespace {

const u32 kIndexMask = 0x00FFFFFFu;
// The last index of a ring this large is 0xFFFFFF, the highest that fits the 24 index bits.
const u32 kMaxCapacity = 0x1000000u;

u32 indexOf(u32 position)
{
    return position & kIndexMask;
}

u32 lapOf(u32 position)
{
    return position >> 24;
}

u32 makePosition(u32 lap, u32 index)
{
    // The mask lets the lap wrap from 255 to 0 instead of relying on the shift to drop the excess.
    return ((lap & 0xFF) << 24) | index;
}

// An index is below the capacity; an empty ring of capacity 0 keeps index 0.
bool isValidIndex(u32 index, u32 capacity)
{
    return index < capacity || index == 0;
}

// Fill in elements, or KLIB_E_TOO_SMALL when the two positions cannot belong together.
u32 fillOf(const T_KLIB_RINGBUF& ring)
{
    const u32 writeIndex = indexOf(ring.writePosition);
    const u32 readIndex = indexOf(ring.readPosition);
    if (!isValidIndex(writeIndex, ring.capacity) || !isValidIndex(readIndex, ring.capacity))
        return KLIB_E_TOO_SMALL;
    // Subtracting modulo 256 keeps the difference right across the lap wrap: write lap 0 and read
    // lap 255 give 1.
    const u32 lapDifference = (lapOf(ring.writePosition) - lapOf(ring.readPosition)) & 0xFF;
    s64 fill;
    // On the same lap the writer is ahead by the index difference. One lap on, the capacity is
    // added: with capacity 10, write index 3 and read index 8 the fill is 3 + 10 - 8 = 5. Equal
    // indexes thus mean empty on the same lap and full one lap apart.
    if (lapDifference == 0)
        fill = s64(writeIndex) - s64(readIndex);
    else if (lapDifference == 1)
        fill = s64(writeIndex) + s64(ring.capacity) - s64(readIndex);
    else
        return KLIB_E_TOO_SMALL;
    if (fill < 0 || fill > s64(ring.capacity))
        return KLIB_E_TOO_SMALL;
    return static_cast<u32>(fill);
}

// Moves a position count elements on (count never exceeds the capacity).
u32 advance(u32 position, u32 count, u32 capacity)
{
    u32 lap = lapOf(position);
    u32 index = indexOf(position) + count;
    // One subtraction is enough because count is at most the capacity. The count test matters for
    // capacity 0, where index 0 already reaches the capacity and empty transfers would otherwise
    // keep raising the lap.
    if (index >= capacity && count != 0) {
        index -= capacity;
        ++lap;
    }
    return makePosition(lap, index);
}

u8* elementAt(const T_KLIB_RINGBUF& ring, u32 index)
{
    return static_cast<u8*>(ring.storage) + u64(index) * ring.elementSize;
}

} // namespace

u32 klib_ringBufInit(u32 elementSize, u32 capacity, void* storage, T_KLIB_RINGBUF* ring)
{
    if (ring == nullptr || (elementSize != 1 && elementSize != 2 && elementSize != 4) || capacity > kMaxCapacity ||
        (storage == nullptr && capacity != 0))
        return KLIB_E_ARGUMENT;
    ring->elementSize = static_cast<u16>(elementSize);
    ring->capacity = capacity;
    ring->storage = storage;
    ring->writePosition = 0;
    ring->readPosition = 0;
    return KLIB_OK;
}

u32 klib_ringBufClear(T_KLIB_RINGBUF* ring)
{
    if (ring == nullptr)
        return KLIB_E_ARGUMENT;
    ring->writePosition = 0;
    ring->readPosition = 0;
    return KLIB_OK;
}

u32 klib_ringBufFull(T_KLIB_RINGBUF* ring)
{
    if (ring == nullptr)
        return KLIB_E_ARGUMENT;
    // One lap ahead at the same index makes the whole storage count as filled; the elements
    // themselves are left as they are.
    ring->writePosition = makePosition(1, 0);
    ring->readPosition = 0;
    return KLIB_OK;
}

u32 klib_ringBufGetDataSize(const T_KLIB_RINGBUF* ring)
{
    if (ring == nullptr)
        return KLIB_E_ARGUMENT;
    return fillOf(*ring);
}

u32 klib_ringBufGetBlankSize(const T_KLIB_RINGBUF* ring)
{
    if (ring == nullptr)
        return KLIB_E_ARGUMENT;
    const u32 fill = fillOf(*ring);
    // A fill is at most 0x1000000, so it can never be mistaken for a status with the top bit set.
    if (klib_failed(fill))
        return fill;
    return ring->capacity - fill;
}

u32 klib_ringBufSetData(u32 count, const void* src, u32* stored, T_KLIB_RINGBUF* ring)
{
    if (ring == nullptr || stored == nullptr || (src == nullptr && count != 0))
        return KLIB_E_ARGUMENT;
    *stored = 0;
    const u32 fill = fillOf(*ring);
    if (klib_failed(fill))
        return fill;
    const u32 toStore = std::min(count, ring->capacity - fill);
    const u32 writeIndex = indexOf(ring->writePosition);
    // The first run ends at the end of the storage and the rest goes to its start: capacity 10,
    // write index 8 and 5 elements give runs of 2 and 3.
    const u32 firstRun = std::min(toStore, ring->capacity - writeIndex);
    const u8* from = static_cast<const u8*>(src);
    if (firstRun != 0)
        std::memcpy(elementAt(*ring, writeIndex), from, u64(firstRun) * ring->elementSize);
    if (toStore > firstRun)
        std::memcpy(elementAt(*ring, 0), from + u64(firstRun) * ring->elementSize,
                    u64(toStore - firstRun) * ring->elementSize);
    ring->writePosition = advance(ring->writePosition, toStore, ring->capacity);
    *stored = toStore;
    // A partial store also counts as failed under klib_failed, yet its elements are in the ring,
    // so a retry must skip the first *stored ones.
    return toStore < count ? KLIB_E_OVERFLOW : KLIB_OK;
}

u32 klib_ringBufGetData(u32 count, void* dst, u32* taken, T_KLIB_RINGBUF* ring)
{
    if (ring == nullptr || taken == nullptr || (dst == nullptr && count != 0))
        return KLIB_E_ARGUMENT;
    *taken = 0;
    const u32 fill = fillOf(*ring);
    if (klib_failed(fill))
        return fill;
    // An empty ring is reported even when count is 0.
    if (fill == 0)
        return KLIB_E_PARAM;
    const u32 toTake = std::min(count, fill);
    const u32 readIndex = indexOf(ring->readPosition);
    const u32 firstRun = std::min(toTake, ring->capacity - readIndex);
    u8* to = static_cast<u8*>(dst);
    if (firstRun != 0)
        std::memcpy(to, elementAt(*ring, readIndex), u64(firstRun) * ring->elementSize);
    if (toTake > firstRun)
        std::memcpy(to + u64(firstRun) * ring->elementSize, elementAt(*ring, 0),
                    u64(toTake - firstRun) * ring->elementSize);
    ring->readPosition = advance(ring->readPosition, toTake, ring->capacity);
    *taken = toTake;
    return fill > toTake ? KLIB_MORE_DATA : KLIB_OK;
}
