#pragma once
// A heap manager for the string and container tests: registered once on a free heap id, it
// records what the containers ask of it and can refuse allocations on demand.
#include "KLIB/kheap.h"
#include "KLIB/klib_status.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace kstring_test {

struct Allocation {
    u32 size;
    bool trace;
    std::string tag;
    void* block;
};

class RecordingHeap : public KLIB::IHeapManager {
public:
    const char* getName() const override { return "RecordingHeap"; }
    u32 getMaxBlock() const override { return maxBlock; }
    void* allocateMemory(u32 size, bool trace, const char* tag) override
    {
        void* block = refuse ? nullptr : std::calloc(1, size == 0 ? 1 : size);
        allocations.push_back({size, trace, tag != nullptr ? tag : "(null)", block});
        return block;
    }
    u32 freeMemory(void* block, bool trace) override
    {
        frees.push_back(block);
        freeTraces.push_back(trace);
        if (block == nullptr)
            return KLIB_E_FAIL;
        std::free(block);
        return 0;
    }
    int debugOutput(const char*, ...) override { return 0; }

    void reset()
    {
        allocations.clear();
        frees.clear();
        freeTraces.clear();
        refuse = false;
        maxBlock = 0xFFFFFFFFu;
    }

    std::vector<Allocation> allocations;
    std::vector<void*> frees;
    std::vector<bool> freeTraces;
    bool refuse = false;
    u32 maxBlock = 0xFFFFFFFFu;
};

// The highest heap id without a manager, or 0 when every id is taken.
inline KLIB::HeapId findFreeHeapId()
{
    for (int id = 31; id > 0; --id) {
        if (KLIB::GetHeapManager(static_cast<KLIB::HeapId>(id)) == nullptr)
            return static_cast<KLIB::HeapId>(id);
    }
    return 0;
}

// The process-wide recording heap (registrations are never withdrawn), reset for each use.
inline RecordingHeap& recordingHeap(KLIB::HeapId* id)
{
    static RecordingHeap heap;
    static const KLIB::HeapId heapId = [] {
        const KLIB::HeapId free = findFreeHeapId();
        (void)KLIB::SubscribeHeapId(free, heap); // a free id takes a manager
        return free;
    }();
    heap.reset();
    *id = heapId;
    return heap;
}

} // namespace kstring_test
