#pragma once
// Memory of a root's areas: through an ISharedMemory when one was given, else KLIB heap 0.
#include "MMS/mms_Allocator.h"
#include "SharedInterfaces/mms_ISharedMemory.h"

namespace MMS {

class SharedMemWrapper {
public:
    MMS_DECLARE_ALLOCATOR
    explicit SharedMemWrapper(ISharedMemory* shared);
    virtual ~SharedMemWrapper();

    void* malloc(u32 size);
    // Grows a block: a zeroed block of newLen bytes holding oldLen bytes of old; old is freed.
    // newLen 0 frees old and gives null; on failure null and old is kept.
    void* realloc(void* old, u32 oldLen, u32 newLen);
    u32 free(void* block);
    ISharedMemory* getSharedMemory() const { return m_shared; }

private:
    ISharedMemory* m_shared;
};

} // namespace MMS
