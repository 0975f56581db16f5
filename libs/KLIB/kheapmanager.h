#pragma once
// Numbered heaps: every long-lived buffer names the heap it comes from, so a deployment can give
// a subsystem a heap of its own. Id 0 is the global heap over the process allocator.
#include "KLIB/ktypes.h"

namespace KLIB {

typedef u8 HeapId;

// Ids 0..31 are valid; anything above is refused everywhere.
const u32 kHeapIdCount = 32;

class IHeapManager {
public:
    virtual const char* getName() const = 0;
    virtual u32 getMaxBlock() const = 0;
    virtual void* allocateMemory(u32 size, bool trace, const char* tag) = 0;
    // Fails only for a block this heap never gave out: release paths (destructors, deleters)
    // have nothing to do about it, so the result may be ignored.
    virtual u32 freeMemory(void* block, bool trace) = 0;
    virtual ~IHeapManager() {}
    virtual int debugOutput(const char* format, ...) = 0;
};

// The manager of heap 0: the process allocator, stateless, one instance per process.
class GlobalHeapManagerBase : public IHeapManager {
public:
    const char* getName() const override;
    u32 getMaxBlock() const override;
    void* allocateMemory(u32 size, bool trace, const char* tag) override;
    u32 freeMemory(void* block, bool trace) override;
    ~GlobalHeapManagerBase() override {}
    // Heap 0 traces into nothing; a manager of another id supplies a real sink.
    int debugOutput(const char* format, ...) override;
};

// 0 registered; KLIB_E_FAIL id above 31; KLIB_E_ARGUMENT the id already has a manager.
// The registry never owns the manager and never forgets it.
[[nodiscard]] u32 SubscribeHeapId(HeapId id, IHeapManager& manager);
IHeapManager* GetHeapManager(HeapId id);
[[nodiscard]] u32 SetHeapDebugOutput(HeapId id, bool on);
bool GetHeapDebugOutputMode(HeapId id);
// Never NULL; does not set up the registry.
IHeapManager* GetGlobalHeapManager();

// Tests only: puts another manager in a slot (heap 0 included) and returns the one it replaced,
// so a test can make allocations fail or record them. Blocks made before the swap are still
// released through whatever the slot holds, so a stand-in must free like the manager it replaces.
IHeapManager* ReplaceHeapManagerForTest(HeapId id, IHeapManager* manager);

} // namespace KLIB
