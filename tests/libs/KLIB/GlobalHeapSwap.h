#pragma once
// Replaces the behaviour of heap 0 for the life of one object.
//
// Heap 0 always holds the global manager and the registry never replaces a manager, so the
// object the registry points at is turned into a stateless manager of the same layout (derived
// from the global one) and back. Frees keep working throughout, so blocks made before or during
// the swap are released normally.
#include "KLIB/kheapmanager.h"

#include <new>
#include <string>
#include <vector>

template <class Manager>
class GlobalHeapSwap
{
public:
    GlobalHeapSwap() { become<Manager>(); }
    ~GlobalHeapSwap() { become<KLIB::GlobalHeapManagerBase>(); }

    GlobalHeapSwap(const GlobalHeapSwap&) = delete;
    GlobalHeapSwap& operator=(const GlobalHeapSwap&) = delete;

private:
    static_assert(sizeof(Manager) == sizeof(KLIB::GlobalHeapManagerBase), "same storage");

    template <class Installed>
    static void become()
    {
        KLIB::IHeapManager* registered = KLIB::GetHeapManager(0);
        registered->~IHeapManager();
        new (registered) Installed();
    }
};

// Refuses every allocation.
class RefusingGlobalHeap : public KLIB::GlobalHeapManagerBase
{
public:
    void* allocateMemory(u32, bool, const char*) override { return nullptr; }
};

// Allocates as usual and notes what was asked for (one thread only).
class RecordingGlobalHeap : public KLIB::GlobalHeapManagerBase
{
public:
    struct Allocation
    {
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
