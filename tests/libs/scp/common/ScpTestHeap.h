#pragma once
// A heap registered for the protocol tests: it counts what the protocol code allocates there,
// by tag, and can refuse allocations on demand. While a ScpHeapScope lives, the protocol heap is
// this one.
#include "scp/common/ScpTypes.h"

#include "KLIB/kheap.h"

#include <cstdlib>
#include <map>
#include <string>

namespace scptest {

class CountingHeap : public KLIB::IHeapManager {
public:
    const char* getName() const override { return "CountingHeap"; }
    u32 getMaxBlock() const override { return 0xFFFFFFFFu; }
    void* allocateMemory(u32 size, bool, const char* tag) override
    {
        if (refuseAfter == 0)
            return nullptr;
        if (refuseAfter > 0)
            --refuseAfter;
        void* block = std::calloc(1, size == 0 ? 1 : size);
        ++tags[tag != nullptr ? tag : "(null)"];
        ++live;
        return block;
    }
    u32 freeMemory(void* block, bool) override
    {
        if (block == nullptr)
            return KLIB_E_FAIL;
        std::free(block);
        --live;
        return 0;
    }
    int debugOutput(const char*, ...) override { return 0; }

    std::map<std::string, int> tags;
    int live = 0;
    int refuseAfter = -1; // allocations still served; -1 without limit
};

// The process's counting heap, registered once on a free id; reset on each use.
inline CountingHeap& countingHeap(KLIB::HeapId* id)
{
    static CountingHeap heap;
    static const KLIB::HeapId heapId = [] {
        for (int candidate = 31; candidate > 0; --candidate) {
            const auto free = static_cast<KLIB::HeapId>(candidate);
            if (KLIB::GetHeapManager(free) == nullptr && KLIB::SubscribeHeapId(free, heap) == 0)
                return free;
        }
        return KLIB::HeapId(0);
    }();
    heap.tags.clear();
    heap.refuseAfter = -1;
    *id = heapId;
    return heap;
}

class ScpHeapScope {
public:
    ScpHeapScope() : heap(countingHeap(&id)) { SCP::setScpHeapId(id); }
    ~ScpHeapScope() { SCP::setScpHeapId(0); }
    ScpHeapScope(const ScpHeapScope&) = delete;
    ScpHeapScope& operator=(const ScpHeapScope&) = delete;

    KLIB::HeapId id = 0;
    CountingHeap& heap;
};

} // namespace scptest
