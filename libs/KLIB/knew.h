#pragma once
// KNew/KDelete: arrays of objects in a headed block, so a block can be released without the
// caller knowing which heap it came from.
#include "KLIB/kheapblock.h"
#include "KLIB/klib_status.h"

#include <new>

namespace KLIB {

namespace detail {

template <class T>
T* allocateHeadedArray(HeapId id, const char* tag, u32 count)
{
    static_assert(alignof(T) <= kBlockHeaderSize, "objects behind the block header are 8-byte aligned");
    IHeapManager* manager = GetHeapManager(id);
    if (manager == nullptr || count == 0 || count > kMaxBlockCount)
        return nullptr;
    const u64 bytes = u64(count) * sizeof(T) + kBlockHeaderSize;
    if (bytes > 0xFFFFFFFFu)
        return nullptr;
    void* block = manager->allocateMemory(static_cast<u32>(bytes), GetHeapDebugOutputMode(id), tag);
    if (block == nullptr)
        return nullptr;
    WriteBlockHeader(block, id, count);
    return reinterpret_cast<T*>(static_cast<u8*>(block) + kBlockHeaderSize);
}

// Destroys what was built and returns the block when a constructor throws.
template <class T>
struct ConstructionGuard {
    T* first;
    u32 built = 0;
    bool done = false;
    explicit ConstructionGuard(T* objects) : first(objects) {}
    ~ConstructionGuard()
    {
        if (done)
            return;
        for (u32 i = 0; i < built; ++i)
            first[i].~T();
        HeapId id = HeadedBlockHeapId(first);
        GetHeapManager(id)->freeMemory(reinterpret_cast<u8*>(first) - kBlockHeaderSize, GetHeapDebugOutputMode(id));
    }
};

} // namespace detail

// count default-constructed objects on heap id; NULL for an unknown heap, count 0 or above
// 0xFFFFFF, a byte size beyond 32 bits, or short memory.
template <class T>
T* KNew(HeapId id, const char* tag, u32 count)
{
    T* first = detail::allocateHeadedArray<T>(id, tag, count);
    if (first == nullptr)
        return nullptr;
    detail::ConstructionGuard<T> guard(first);
    for (; guard.built < count; ++guard.built)
        new (first + guard.built) T();
    guard.done = true;
    return first;
}

// As above, each object copy-constructed from initial.
template <class T>
T* KNew(HeapId id, const char* tag, u32 count, const T& initial)
{
    T* first = detail::allocateHeadedArray<T>(id, tag, count);
    if (first == nullptr)
        return nullptr;
    detail::ConstructionGuard<T> guard(first);
    for (; guard.built < count; ++guard.built)
        new (first + guard.built) T(initial);
    guard.done = true;
    return first;
}

// Destroys the objects in ascending order and frees the block on its heap. 0, or KLIB_E_FAIL for
// NULL, an unknown heap in the header (nothing destroyed, the block is kept) or a failed free.
// Like delete[], callers need not check.
template <class T>
u32 KDelete(T* first)
{
    if (first == nullptr)
        return KLIB_E_FAIL;
    const HeapId id = HeadedBlockHeapId(first);
    const u32 count = HeadedBlockCount(first);
    IHeapManager* manager = GetHeapManager(id);
    if (manager == nullptr)
        return KLIB_E_FAIL;
    for (u32 i = 0; i < count; ++i)
        first[i].~T();
    void* header = const_cast<u8*>(reinterpret_cast<const u8*>(first)) - kBlockHeaderSize;
    return manager->freeMemory(header, GetHeapDebugOutputMode(id)) & 0x80000000u;
}

} // namespace KLIB
