#pragma once
// Pieces shared by the client and server sides: answer composing, checked reading of socket
// indices from the link, the six engine locks of a side, the socket table lock and the side's
// task.
#include "OSWRAP/oswrap.h"
#include "vsock/vsock_socket.h"
#include "vsockremote/vsock_remote_manage.h"

#include <mutex>

// Finishes an exec handler: the response carries `result`, then `index` when it is given, then
// the extra values; it is queued and the request is done.
[[nodiscard]] s32 vsock_remoteRespond(T_VSOCK_REMOTE_CMD* response, u32* frameState, T_VSOCK_REMOTE_LIST* queue,
                                      s32 result, const s32* index, const void* extra = nullptr, u32 extraLength = 0);

// The getters both sides offer: the engine record and handler table of a group (only group 0
// exists), and the side's socket table.
[[nodiscard]] s32 vsock_remoteGroupRecord(T_VSOCK_REMOTE_MANAGE* record, u32 group, T_VSOCK_REMOTE_MANAGE** out);
[[nodiscard]] s32 vsock_remoteGroupTable(const T_VSOCK_REMOTE_CATTABLE* catTable, u32 group,
                                         const T_VSOCK_REMOTE_CATTABLE** table, u32* count);
[[nodiscard]] s32 vsock_remoteSocketTable(T_VSOCK_SOCKET_MANAGE* manager, T_VSOCK_SOCKET_MANAGE** out);

// A socket index from the link: a 4-byte number naming a slot of a 64-slot table.
[[nodiscard]] bool vsock_remoteParamIndex(const T_VSOCK_REMOTE_PARAM& param, s32* index);

// Six semaphores with one name, created on first use; the lock function of one side's engine.
class RemoteLockSet {
public:
    explicit RemoteLockSet(const char* name) : name_(name) {}
    [[nodiscard]] s32 create();
    [[nodiscard]] s32 lock(int index, bool take);

private:
    const char* name_;
    std::mutex creation_;
    OSWRAP_ID ids_[VSOCK_REMOTE_LOCK_COUNT] = {};
};

// The lock of a socket table that the socket task and this side's task both use.
class RemoteTableLock {
public:
    [[nodiscard]] s32 lock(u16 lockNumber, u16 acquire);

private:
    std::mutex mutex_;
};

// One side's task: created and started once, ended on request.
class RemoteTask {
public:
    RemoteTask(const char* name, OSWRAP_TASK_ENTRY entry) : name_(name), entry_(entry) {}
    [[nodiscard]] s32 start();
    [[nodiscard]] s32 stop();
    bool running();

private:
    const char* name_;
    OSWRAP_TASK_ENTRY entry_;
    std::mutex mutex_;
    OSWRAP_ID id_ = 0;
};

// A side's task loop: waits at most 1 ms on its task flag for `pattern`, then runs one receive
// and one send pass on `manage`; ends when asked to terminate.
void vsock_remoteServeLoop(T_VSOCK_REMOTE_MANAGE* (*manage)(), u32 pattern);

// arrivedUdp notice: puts the datagram into the UDP socket of `manager` that `findSlot` names
// for the sender's index, answering {result, index}. Deferred (not completed) while the
// socket's queue answers VSOCK_E_PENDING.
[[nodiscard]] s32 vsock_remoteExecArrivedUdp(T_VSOCK_SOCKET_MANAGE* manager, int (*findSlot)(int senderIndex),
                                             const T_VSOCK_REMOTE_PARAM* params, u32 count,
                                             T_VSOCK_REMOTE_CMD* response, u32* frameState,
                                             T_VSOCK_REMOTE_LIST* sendQueue);
