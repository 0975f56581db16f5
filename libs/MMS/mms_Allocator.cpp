/*
 * Forwards allocation and release to KLIB heap 0, which is looked up again on each call; if there
 * is no heap, allocation gives null and a free does nothing.
 */
#include "MMS/mms_Allocator.h"

#include "KLIB/kheapmanager.h"

namespace MMS {

namespace {
const char kAllocationTag[] = "MMS Wrap";
}

void* mmsMalloc(u32 size)
{
    if (size == 0) {
        return nullptr;
    }
    KLIB::IHeapManager* heap = KLIB::GetHeapManager(0);
    if (heap == nullptr) {
        return nullptr;
    }
    return heap->allocateMemory(size, KLIB::GetHeapDebugOutputMode(0), kAllocationTag);
}

void mmsFree(void* block)
{
    if (block == nullptr) {
        return;
    }
    KLIB::IHeapManager* heap = KLIB::GetHeapManager(0);
    if (heap != nullptr) {
        heap->freeMemory(block, KLIB::GetHeapDebugOutputMode(0));
    }
}

} // namespace MMS
