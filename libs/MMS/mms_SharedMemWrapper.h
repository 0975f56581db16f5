#pragma once
// Memory of a root's areas: through an ISharedMemory when one was given, else KLIB heap 0.
#include "MMS/mms_Allocator.h"
#include "SharedInterfaces/mms_ISharedMemory.h"

#include <cstddef>

namespace MMS {

class SharedMemWrapper {
public:
    MMS_DECLARE_ALLOCATOR
    explicit SharedMemWrapper(ISharedMemory* shared);
    // Blocks still allocated stay valid and may still be freed, through any wrapper.
    virtual ~SharedMemWrapper();
    SharedMemWrapper(const SharedMemWrapper&) = delete;
    SharedMemWrapper& operator=(const SharedMemWrapper&) = delete;

    void* malloc(u32 size);
    // Grows a block: a zeroed block of newLen bytes holding oldLen bytes of old; old is freed.
    // newLen 0 frees old and gives null; on failure null and old is kept.
    void* realloc(void* old, u32 oldLen, u32 newLen);
    // Takes blocks of this or of any other wrapper on the same memory.
    u32 free(void* block);
    ISharedMemory* getSharedMemory() const { return m_shared; }

private:
    // Ring link in front of every heap block. The memory's structures refer to their blocks by
    // offsets (the form a segment mapped at different addresses needs), so on the heap the
    // wrapper holds its blocks as a mapped segment would: through this ring, in reach of a leak
    // checker while in use.
    struct alignas(std::max_align_t) HeapLink {
        HeapLink* previous;
        HeapLink* next;
    };

    ISharedMemory* m_shared;
    HeapLink m_heapBlocks; // the ring's anchor
};

} // namespace MMS
