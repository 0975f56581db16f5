/*
 * Supplies the raw allocation calls and a macro that puts a class's operator new and delete on
 * them. With the macro in a class body, its ordinary new expressions go through mmsAllocateObject
 * to mmsMalloc, and its delete expressions go to mmsFree. Because the new forms are noexcept, a
 * null block makes the new expression skip the constructor and yield null, so callers must test
 * the pointer. The placement form returns the given address and its matching delete frees nothing,
 * which leaves that storage with its owner.
 */
#pragma once
// The parameter memory's allocator: KLIB heap 0 with the tag "MMS Wrap". Every MMS class that is
// created with new allocates through it; every operator new form returns null instead of
// throwing.
#include <cstddef>
#include <new>
#include "KLIB/ktypes.h"

namespace MMS {

// Gives raw bytes and runs no constructor. The block has to go back through mmsFree, because the
// C++ runtime's own delete or free knows nothing of this heap. Null also comes back when heap 0
// itself cannot be obtained.
void* mmsMalloc(u32 size); // null for 0 bytes or when heap 0 has nothing left
// Takes blocks from mmsMalloc only and runs no destructor; a delete expression has already done
// that by the time it gets here.
void mmsFree(void* block); // null does nothing

// Shared by the four allocating new forms of the macro, single and array, plain and nothrow, so
// the size check stands in one place. It must stay noexcept and return null on failure, as those
// forms pass its result straight on.
inline void* mmsAllocateObject(std::size_t size) noexcept
{
    // mmsMalloc takes a 32-bit size, so a larger request is refused before the cast. Otherwise
    // 0x100000010 bytes would be cut to 16, and the object would be built past the end of its
    // block.
    return size > 0xFFFFFFFFu ? nullptr : mmsMalloc(static_cast<u32>(size));
}

} // namespace MMS

// Declares all operator new and delete forms of a class on the MMS allocator.
#define MMS_DECLARE_ALLOCATOR                                                                                          \
    static void* operator new(std::size_t size) noexcept                                                               \
    {                                                                                                                  \
        return MMS::mmsAllocateObject(size);                                                                           \
    }                                                                                                                  \
    static void* operator new[](std::size_t size) noexcept                                                             \
    {                                                                                                                  \
        return MMS::mmsAllocateObject(size);                                                                           \
    }                                                                                                                  \
    static void* operator new(std::size_t size, const std::nothrow_t&) noexcept                                        \
    {                                                                                                                  \
        return MMS::mmsAllocateObject(size);                                                                           \
    }                                                                                                                  \
    static void* operator new[](std::size_t size, const std::nothrow_t&) noexcept                                      \
    {                                                                                                                  \
        return MMS::mmsAllocateObject(size);                                                                           \
    }                                                                                                                  \
    static void* operator new(std::size_t, void* place) noexcept                                                       \
    {                                                                                                                  \
        return place;                                                                                                  \
    }                                                                                                                  \
    static void operator delete(void* block) noexcept                                                                  \
    {                                                                                                                  \
        MMS::mmsFree(block);                                                                                           \
    }                                                                                                                  \
    static void operator delete[](void* block) noexcept                                                                \
    {                                                                                                                  \
        MMS::mmsFree(block);                                                                                           \
    }                                                                                                                  \
    static void operator delete(void* block, const std::nothrow_t&) noexcept                                           \
    {                                                                                                                  \
        MMS::mmsFree(block);                                                                                           \
    }                                                                                                                  \
    static void operator delete[](void* block, const std::nothrow_t&) noexcept                                         \
    {                                                                                                                  \
        MMS::mmsFree(block);                                                                                           \
    }                                                                                                                  \
    static void operator delete(void*, void*) noexcept {}
