/*
 * Moves bytes through a ring that tracks a read index, a write index and a fill count. The count
 * tells a full ring from an empty one, since the indices are equal in both cases. Writes are all
 * or nothing, while reads hand over what is there. No lock guards this state, so callers on
 * several threads must serialize their calls.
 */
#include "KLIB/kdatastream.h"

#include <algorithm>
#include <cstring>

namespace KLIB {

KDataStream<unsigned char>::KDataStream(u32 capacity, HeapId heapId) : m_heapId(heapId)
{
    void* block = AllocateHeadedBlock(heapId, "KLIB::KDataStream", capacity);
    if (block == nullptr)
        return;
    m_storage = static_cast<unsigned char*>(block);
    m_capacity = capacity;
    m_kind = OwnedStorage;
}

KDataStream<unsigned char>::~KDataStream()
{
    if (m_kind == OwnedStorage)
        (void)ReleaseHeadedBlock(m_storage); // fails only for a heap without manager: the block stays
}

u32 KDataStream<unsigned char>::write(const unsigned char* bytes, u32 count)
{
    // The fill count never exceeds the capacity, so the subtraction cannot wrap.
    if (bytes == nullptr || count > m_capacity - m_count)
        return CharStatus::NullPointer;
    // Must come before the modulo below, which would divide by zero on a stream of capacity 0.
    if (count == 0)
        return CharStatus::Ok;
    // At most two runs: up to the end of the storage, then from its start.
    const u32 first = std::min(count, m_capacity - m_writeIndex);
    // With capacity 8, write index 6 and count 5, two bytes go to 6..7, three to 0..2, and the
    // index becomes 3.
    std::memcpy(m_storage + m_writeIndex, bytes, first);
    std::memcpy(m_storage, bytes + first, count - first);
    m_writeIndex = (m_writeIndex + count) % m_capacity;
    m_count += count;
    return CharStatus::Ok;
}

u32 KDataStream<unsigned char>::write(unsigned char byte)
{
    return write(&byte, 1);
}

u32 KDataStream<unsigned char>::read(unsigned char* out, u32 count, u32* taken)
{
    if (out == nullptr) {
        if (taken != nullptr)
            *taken = 0;
        return CharStatus::NullPointer;
    }
    const u32 n = std::min(count, m_count);
    // An empty stream skips the modulo, which capacity 0 could not survive.
    if (n > 0) {
        const u32 first = std::min(n, m_capacity - m_readIndex);
        std::memcpy(out, m_storage + m_readIndex, first);
        std::memcpy(out + first, m_storage, n - first);
        m_readIndex = (m_readIndex + n) % m_capacity;
        m_count -= n;
    }
    if (taken != nullptr)
        *taken = n;
    return CharStatus::Ok;
}

void KDataStream<unsigned char>::clear()
{
    m_count = 0;
    m_writeIndex = 0;
    m_readIndex = 0;
}

} // namespace KLIB
