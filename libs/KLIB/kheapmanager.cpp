#include "KLIB/kheapmanager.h"
#include "KLIB/klib_status.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace KLIB {

namespace {

// Lookups only read; registration and trace switching happen at start-up. Atomics keep a late
// switch from being a data race without adding a lock to every allocation.
struct HeapRegistry {
    std::atomic<IHeapManager*> managers[kHeapIdCount];
    std::atomic<bool> trace[kHeapIdCount];

    HeapRegistry()
    {
        for (u32 i = 0; i < kHeapIdCount; ++i) {
            managers[i].store(nullptr, std::memory_order_relaxed);
            trace[i].store(false, std::memory_order_relaxed);
        }
        managers[0].store(GetGlobalHeapManager(), std::memory_order_release);
    }
};

// Set up once, on the first registry call, safely even when that call comes from several threads.
HeapRegistry& registry()
{
    static HeapRegistry instance;
    return instance;
}

u32 low32(const void* address)
{
    return static_cast<u32>(reinterpret_cast<std::uintptr_t>(address));
}

const char* printableTag(const char* tag)
{
    return tag ? tag : "????";
}

} // namespace

u32 SubscribeHeapId(HeapId id, IHeapManager& manager)
{
    if (id >= kHeapIdCount)
        return KLIB_E_FAIL;
    IHeapManager* expected = nullptr;
    if (!registry().managers[id].compare_exchange_strong(expected, &manager, std::memory_order_acq_rel))
        return KLIB_E_ARGUMENT;
    return 0;
}

IHeapManager* ReplaceHeapManagerForTest(HeapId id, IHeapManager* manager)
{
    if (id >= kHeapIdCount)
        return nullptr;
    return registry().managers[id].exchange(manager, std::memory_order_acq_rel);
}

IHeapManager* GetHeapManager(HeapId id)
{
    if (id >= kHeapIdCount)
        return nullptr;
    return registry().managers[id].load(std::memory_order_acquire);
}

u32 SetHeapDebugOutput(HeapId id, bool on)
{
    if (GetHeapManager(id) == nullptr)
        return KLIB_E_FAIL;
    registry().trace[id].store(on, std::memory_order_relaxed);
    return 0;
}

bool GetHeapDebugOutputMode(HeapId id)
{
    if (GetHeapManager(id) == nullptr)
        return false;
    return registry().trace[id].load(std::memory_order_relaxed);
}

IHeapManager* GetGlobalHeapManager()
{
    // Never destroyed: blocks owned by other static objects are released through it during exit,
    // whatever order the statics go in.
    alignas(GlobalHeapManagerBase) static unsigned char storage[sizeof(GlobalHeapManagerBase)];
    static GlobalHeapManagerBase* instance = new (storage) GlobalHeapManagerBase();
    return instance;
}

const char* GlobalHeapManagerBase::getName() const
{
    return "GlobalHeapManager";
}

u32 GlobalHeapManagerBase::getMaxBlock() const
{
    return 0xFFFFFFFFu;
}

void* GlobalHeapManagerBase::allocateMemory(u32 size, bool trace, const char* tag)
{
    void* block = std::malloc(size);
    if (trace) {
        if (block)
            debugOutput("     %s::new    > 0x%08X (%12d) = %s\n", getName(), low32(block), static_cast<int>(size),
                        printableTag(tag));
        else
            debugOutput("[NG] %s::new    > NULL       (%12d) = %s\n", getName(), static_cast<int>(size),
                        printableTag(tag));
    }
    return block;
}

u32 GlobalHeapManagerBase::freeMemory(void* block, bool trace)
{
    if (block == nullptr)
        return KLIB_E_FAIL;
    if (trace)
        debugOutput("     %s::delete > 0x%08X\n", getName(), low32(block));
    std::free(block);
    return 0;
}

int GlobalHeapManagerBase::debugOutput(const char*, ...)
{
    return 0;
}

} // namespace KLIB
