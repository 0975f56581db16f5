#pragma once
// An optional allocator for memory that several roots or processes map. Null everywhere in this
// system, which selects KLIB heap 0.
#include "KLIB/ktypes.h"

namespace MMS {

class ISharedMemory {
public:
    virtual void* malloc(u32 size) = 0;
    virtual void free(void* block) = 0;
    virtual ~ISharedMemory() {}
};

} // namespace MMS
