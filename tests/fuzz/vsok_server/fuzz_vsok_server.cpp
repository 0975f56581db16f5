// Arbitrary link bytes through the remote-socket server's real handlers: every request runs on
// the server's socket table, so the record decoders and the socket layer see what a client
// could send. Sockets are real, so the process first moves into a network namespace of its own
// where no interface is up: nothing it does can reach another host. Where that is not allowed
// (no privilege for namespaces) the input is not run at all. After each input the table is
// reset; every buffer must be back in its pool.
#include "../vsok_frame/FuzzLink.h"

#include "vsock/vsock_scoped_lock.h"
#include "vsockremote/vsock_remote_server.h"

#include <sched.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

using namespace vsokfuzz;

bool enterPrivateNetwork()
{
    if (unshare(CLONE_NEWNET) == 0)
        return true;
    std::fprintf(stderr, "vsok_server: no private network namespace; inputs are not run\n");
    return false;
}

T_VSOCK_SOCKET_MANAGE* serverTable()
{
    T_VSOCK_SOCKET_MANAGE* table = nullptr;
    require(vsock_remoteServerGetSocketManage(&table) == 0 && table != nullptr);
    return table;
}

bool setUp()
{
    if (!enterPrivateNetwork())
        return false;
    VsockTableLock lock(serverTable());
    require(vsock_sockManageInitialize(serverTable()) == 0);
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = setUp();
    if (!ready || size < 1 || size > 3 * VSOCK_REMOTE_RAW_BYTES)
        return 0;

    T_VSOCK_REMOTE_MANAGE* manage = nullptr;
    require(vsock_remoteServerGetRemoteManage(0, &manage) == 0 && manage != nullptr);
    std::memset(static_cast<void*>(manage), 0, sizeof(T_VSOCK_REMOTE_MANAGE));
    FuzzLink link{data + 1, static_cast<u32>(size - 1), 0, 1u + data[0] * 37u};
    const T_VSOCK_REMOTE_INIT init{nullptr, fuzzRead, discardWrite, &link, serverTable(), vsock_remoteServerCatTable(),
                                   1};
    require(vsock_remoteManageInitialize(manage, &init) == 0);
    // The passes answer 0 here (a record, a link that never fails): nothing to check.
    for (int pass = 0; pass < 64 && (link.position < link.size || manage->received.head != nullptr); ++pass) {
        (void)vsock_remoteManageProcessRx(manage, true);
        (void)vsock_remoteManageProcessTx(manage);
    }
    // Requests still pending on a socket are dropped with the table.
    {
        VsockTableLock lock(serverTable());
        (void)vsock_sockManageReset(serverTable()); // fails only for a null table
    }
    (void)vsock_remoteManageProcessRx(manage, false);
    (void)vsock_remoteManageProcessTx(manage);
    require(manage->rawFill <= VSOCK_REMOTE_RAW_BYTES);
    require(countList(manage->freeCmd) + countList(manage->waiting) == VSOCK_REMOTE_BUFFER_COUNT);
    return 0;
}
