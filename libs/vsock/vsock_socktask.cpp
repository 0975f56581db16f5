// The socket task "VSOCK": waits with select() on every descriptor that a slot has work for,
// plus the wake-up pair, and runs the slot's handlers for what became ready.
#include "vsock/vsock_socket.h"

#include "KLIB/klib_cfg.h"
#include "OSWRAP/oswrap.h"
#include "vsock/vsock_wrap.h"

#include <atomic>

namespace {

std::atomic<u16> gTaskId{0};
std::atomic<s32> gStarted{0};
std::atomic<s32> gTerminateRequest{0};
std::atomic<void (*)()> gTerminateCallback{nullptr};

// The slot that owns a descriptor entry, with the manager lock taken; NULL (no lock held)
// when the entry names no owner or the owner's slot has moved on to another entry.
T_VSOCK_SOCKET_MANAGE* lockOwner(int entry, int* slotIndex)
{
    T_VSOCK_SOCKET_MANAGE* manager = nullptr;
    if (vsock_wrapGetOwnerSocketInfo(entry, &manager, slotIndex) != VSOCK_OK || manager == nullptr || *slotIndex < 0)
        return nullptr;
    KLIB_CHECK_LOCK(static_cast<u32>(vsock_sockManageLock(manager, 0, 1)));
    const T_VSOCK_SOCKET* slot = vsock_sockManageGetSocket(manager, *slotIndex);
    if (slot == nullptr || slot->state != VSOCK_SLOT_IN_USE || slot->handle != entry) {
        KLIB_CHECK_LOCK(static_cast<u32>(vsock_sockManageLock(manager, 0, 0)));
        return nullptr;
    }
    return manager;
}

void buildWaitSets()
{
    u8 any = 0;
    vsock_socketApiWrapperResetWaitEvent(&any);
    for (int entry = 0; entry < VSOCK_DESCRIPTOR_COUNT; ++entry) {
        int slotIndex = -1;
        T_VSOCK_SOCKET_MANAGE* manager = lockOwner(entry, &slotIndex);
        if (manager == nullptr)
            continue;
        u8 flags[3];
        if (vsock_socketGetWaitEvent(vsock_sockManageGetSocket(manager, slotIndex), flags) == VSOCK_OK &&
            (flags[0] || flags[1] || flags[2]))
            (void)vsock_socketApiWrapperAddWaitEvent(entry, flags); // entry is a table index, flags given
        KLIB_CHECK_LOCK(static_cast<u32>(vsock_sockManageLock(manager, 0, 0)));
    }
}

void dispatchReady()
{
    for (int entry = 0; entry < VSOCK_DESCRIPTOR_COUNT; ++entry) {
        u8 flags[3];
        if (vsock_socketApiWrapperGetEvent(entry, flags) != VSOCK_OK || !(flags[0] || flags[1] || flags[2]))
            continue;
        int slotIndex = -1;
        T_VSOCK_SOCKET_MANAGE* manager = lockOwner(entry, &slotIndex);
        if (manager == nullptr)
            continue;
        // A slot closed since the wait has nothing to process.
        (void)vsock_socketManageSocketProcessLocked(manager, slotIndex, flags);
        KLIB_CHECK_LOCK(static_cast<u32>(vsock_sockManageLock(manager, 0, 0)));
    }
}

} // namespace

void vsock_sockTskMain(void*)
{
    vsock_wrap_startup();
    gStarted.store(1);
    while (!gTerminateRequest.load()) {
        buildWaitSets();
        if (vsock_socketApiWrapperWaitEvent(-1) != VSOCK_OK)
            continue;
        dispatchReady();
    }
    gStarted.store(0);
    void (*callback)() = gTerminateCallback.load();
    if (callback != nullptr)
        callback();
    vsock_wrap_cleanup();
}

s32 vsock_socketTsk_startup()
{
    T_OSWRAP_CTSK create{};
    create.entry = vsock_sockTskMain;
    create.priority = 12;
    create.stackSize = 4096;
    create.name = "VSOCK";
    OSWRAP_ID id = 0;
    if (oswrap_AcreTsk(&id, &create) != OSWRAP_E_OK)
        return VSOCK_E_GENERIC;
    gTerminateRequest.store(0);
    gTerminateCallback.store(nullptr);
    if (oswrap_StaTsk(id, nullptr) != OSWRAP_E_OK) {
        (void)oswrap_DelTsk(id); // a dormant task just made: nothing else to undo
        return VSOCK_E_GENERIC;
    }
    gTaskId.store(id);
    return VSOCK_OK;
}

s32 vsock_socketTsk_IsReady()
{
    return gStarted.load();
}

s32 vsock_socketTsk_terminate(void (*callback)())
{
    gTerminateCallback.store(callback);
    gTerminateRequest.store(1);
    vsock_socketApiWrapperSetEvent(0);
    return VSOCK_OK;
}

u16 vsock_socketTsk_id()
{
    return gTaskId.load();
}
