// Unify module: start and end of both layers, the status under "VSUNIF", the interface table
// and the address operations.
#include "vsockunify/vsock_unify.h"

#include "OSWRAP/oswrap.h"
#include "vsock/vsock_scoped_lock.h"
#include "vsockremote/vsock_remote_client.h"
#include "vsockunify/vsock_unify_table.h"
#include "KLIB/klib_status.h"

#include <mutex>

// Starts and ends the local and remote socket layers as one module and sends address operations to
// one or both of them. vsock_unifyInitModule resets the tables, starts both layers and only then
// sets the status bit, which the address operations check first. The socket and interface tables
// are shared and guarded by gl_unifyTableLock, the status by its own named semaphore, and starts
// and ends run one at a time under a third lock.
std::mutex gl_unifyTableLock;
T_VSOCK_UNIFY_SOCKET gl_unifySocket[VSOCK_UNIFY_SOCKETS];
T_VSOCK_UNIFY_INTERFACE gl_unifyInterface[VSOCK_UNIFY_INTERFACES];

namespace {

// Module record: bit 0 of the status once started; guarded by "VSUNIF".
struct UnifyModule {
    u8 status = 0;
    u8 localStarted = 0;
    u8 remoteStarted = 0;
};
UnifyModule gModule;
VsockNamedSemaphore gModuleLock("VSUNIF");
std::mutex gStartSerial; // one start or end at a time

// The semaphore is made on first use, so functions that read the status work even before the
// module was started.
bool ensureLock()
{
    return gModuleLock.ensure() == OSWRAP_E_OK;
}

u8 readStatus()
{
    // Without the semaphore the module counts as not started, and callers refuse the operation.
    if (!ensureLock())
        return 0;
    OswrapSemaphoreHold hold(gModuleLock.id());
    return gModule.status;
}

void writeStatus(u8 status)
{
    // Does not create the semaphore itself, so the caller must have had ensureLock succeed first,
    // as vsock_unifyInitModule does.
    OswrapSemaphoreHold hold(gModuleLock.id());
    gModule.status = status;
}

// The interface operations choose the layer by the interface's kind; nothing fills the table,
// so every interface is of kind none.
template <class Local, class Remote>
s32 byInterface(int interfaceNumber, Local local, Remote remote)
{
    if (!vsock_unifyStarted())
        return VSOCK_E_OBJ;
    if (interfaceNumber < 0 || interfaceNumber >= VSOCK_UNIFY_INTERFACES)
        return VSOCK_E_PARAM;
    std::unique_lock<std::mutex> guard(gl_unifyTableLock);
    // The entry is copied and the table lock released before the layer is called, so a slow
    // request to the other host does not block users of the tables.
    const T_VSOCK_UNIFY_INTERFACE entry = gl_unifyInterface[interfaceNumber];
    guard.unlock();
    if (entry.kind == VSOCK_UNIFY_IF_LOCAL)
        return local(entry.index);
    if (entry.kind == VSOCK_UNIFY_IF_REMOTE)
        return remote(entry.index);
    return VSOCK_E_PARAM;
}

} // namespace

bool vsock_unifyStarted()
{
    return (readStatus() & 1) != 0;
}

void vsock_unifyResetTables()
{
    std::lock_guard<std::mutex> guard(gl_unifyTableLock);
    for (T_VSOCK_UNIFY_INTERFACE& entry : gl_unifyInterface) {
        entry = T_VSOCK_UNIFY_INTERFACE{};
        entry.kind = VSOCK_UNIFY_IF_NONE;
        entry.index = 0xFFFF;
    }
    // Both ids at -1 with no reservation is what vsock_unifyTakeEntryLocked looks for as a free
    // entry.
    for (T_VSOCK_UNIFY_SOCKET& entry : gl_unifySocket)
        entry = T_VSOCK_UNIFY_SOCKET{-1, -1, nullptr, false};
}

// The caller must hold gl_unifyTableLock. The lowest free entry is marked reserved because its ids
// are still -1, and a second caller would otherwise get the same one before a layer has supplied
// an id. Gives -1 when the table is full.
int vsock_unifyTakeEntryLocked(VSOCK_CALLBACK callback)
{
    for (int i = 0; i < VSOCK_UNIFY_SOCKETS; ++i) {
        T_VSOCK_UNIFY_SOCKET& entry = gl_unifySocket[i];
        if (entry.localId == -1 && entry.remoteId == -1 && !entry.reserved) {
            entry.reserved = true;
            entry.callback = callback;
            return i;
        }
    }
    return -1;
}

s32 vsock_unifyInitModule()
{
    std::lock_guard<std::mutex> serial(gStartSerial);
    if (!ensureLock())
        return KLIB_E_FAIL_S32;
    // A repeated start returns here, before the tables are reset, so sockets in use keep their
    // entries.
    if (readStatus() & 1)
        return 0;
    vsock_unifyResetTables();
    if (vsock_wrappedSocketInitModule() == 0)
        gModule.localStarted = 1;
    if (vsock_remoteClientInitModule() >= 0)
        gModule.remoteStarted = 1;
    // The remote start is tried even when the local one failed, but both are needed. On failure
    // the status bit stays clear, so the operations keep answering VSOCK_E_OBJ and a later call
    // tries again.
    if (!gModule.localStarted || !gModule.remoteStarted)
        return KLIB_E_FAIL_S32;
    writeStatus(1);
    return 0;
}

s32 vsock_unifyEndModule()
{
    std::lock_guard<std::mutex> serial(gStartSerial);
    if (!vsock_unifyStarted())
        return 0;
    // The local sockets end whatever the remote link says; their status is the module's.
    (void)vsock_remoteClientEndModule();
    return vsock_wrappedSocketEndModule();
}

s32 vsock_unifySetStateCallback()
{
    return 0;
}

// The lambdas replace the unified interface number with the index that the chosen layer uses. With
// an interface of kind none neither of them runs and the result is VSOCK_E_PARAM.
s32 vsock_unifyGetLocalAddr(int interfaceNumber, int family, VSOCK_ADDRUNIT* out, int count)
{
    return byInterface(
        interfaceNumber, [&](u16 index) { return vsock_wrappedSocketGetLocalAddr(index, family, out, count); },
        [&](u16 index) { return vsock_remoteClientGetLocalAddr(index, family, out, count); });
}

s32 vsock_unifySetLocalAddr(int interfaceNumber, const VSOCK_ADDRUNIT* address)
{
    return byInterface(
        interfaceNumber, [&](u16 index) { return vsock_wrappedSocketSetLocalAddr(index, address); },
        [&](u16 index) { return vsock_remoteClientSetLocalAddr(index, address); });
}

s32 vsock_unifyAddMulticastAddr(int interfaceNumber, const netc_addr* group)
{
    return byInterface(
        interfaceNumber, [&](u16 index) { return vsock_wrappedSocketAddMulticastAddr(index, group); },
        [&](u16 index) { return vsock_remoteClientAddMulticastAddr(index, group); });
}

s32 vsock_unifyDelMulticastAddr(int interfaceNumber, const netc_addr* group)
{
    return byInterface(
        interfaceNumber, [&](u16 index) { return vsock_wrappedSocketDelMulticastAddr(index, group); },
        [&](u16 index) { return vsock_remoteClientDelMulticastAddr(index, group); });
}

s32 vsock_unifyGetDnsServAddr(u32 first, netc_addr* list, u32 count)
{
    if (!vsock_unifyStarted())
        return VSOCK_E_OBJ;
    const s32 local = vsock_wrappedSocketGetDnsServAddr(list);
    // When the local layer fails, the remote addresses fill the list from its start and the remote
    // result stands alone.
    if (local < 0)
        return vsock_remoteClientGetDnsServAddr(first, list, count);
    // Remote addresses follow the local ones: with room for 4 and 2 local addresses, the remote
    // layer gets list + 2 and a count of 2. Holding `taken` to `count` keeps the unsigned
    // subtraction from wrapping.
    const u32 taken = static_cast<u32>(local) < count ? static_cast<u32>(local) : count;
    const s32 remote = vsock_remoteClientGetDnsServAddr(first, list == nullptr ? nullptr : list + taken, count - taken);
    return remote < 0 ? remote : remote + local;
}

s32 vsock_unifySetDnsServAddr(const netc_addr* list, u32)
{
    if (!vsock_unifyStarted())
        return VSOCK_E_OBJ;
    return vsock_wrappedSocketSetDnsServAddr(list);
}

// The default gateway is read from the local layer alone; the remote host is not asked, and the
// same holds for setting it.
s32 vsock_unifyGetDefaultGwAddr(netc_addr* address)
{
    if (!vsock_unifyStarted())
        return VSOCK_E_OBJ;
    return vsock_wrappedSocketGetDefaultGwAddr(address);
}

s32 vsock_unifySetDefaultGwAddr(const netc_addr* address)
{
    if (!vsock_unifyStarted())
        return VSOCK_E_OBJ;
    return vsock_wrappedSocketSetDefaultGwAddr(address);
}

s32 vsock_unifyRslvHostAddr()
{
    return vsock_unifyStarted() ? 0 : VSOCK_E_OBJ;
}
