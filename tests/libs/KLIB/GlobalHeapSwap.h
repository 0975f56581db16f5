#pragma once
// Replaces the behaviour of heap 0 for the life of one object.
//
// The stand-in derives from the global manager, so frees keep working throughout and blocks made
// before or during the swap are released normally.
#include "KLIB/kheapmanager.h"

#include <string>
#include <vector>

template <class Manager>
class GlobalHeapSwap {
public:
    GlobalHeapSwap() { previous_ = KLIB::ReplaceHeapManagerForTest(0, &stand_in_); }
    ~GlobalHeapSwap() { KLIB::ReplaceHeapManagerForTest(0, previous_); }

    GlobalHeapSwap(const GlobalHeapSwap&) = delete;
    GlobalHeapSwap& operator=(const GlobalHeapSwap&) = delete;

private:
    Manager stand_in_;
    KLIB::IHeapManager* previous_ = nullptr;
};

// Refuses every allocation.
class RefusingGlobalHeap : public KLIB::GlobalHeapManagerBase {
public:
    void* allocateMemory(u32, bool, const char*) override { return nullptr; }
};

// Allocates as usual and notes what was asked for (one thread only).
class RecordingGlobalHeap : public KLIB::GlobalHeapManagerBase {
public:
    struct Allocation {
        u32 size;
        std::string tag;
        const u8* block;
    };
    static std::vector<Allocation>& allocations()
    {
        static std::vector<Allocation> log;
        return log;
    }

    void* allocateMemory(u32 size, bool trace, const char* tag) override
    {
        void* block = GlobalHeapManagerBase::allocateMemory(size, trace, tag);
        allocations().push_back(Allocation{size, tag ? tag : "", static_cast<const u8*>(block)});
        return block;
    }
};

using FailingGlobalHeap = GlobalHeapSwap<RefusingGlobalHeap>;
