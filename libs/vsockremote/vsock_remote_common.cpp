// Shared pieces of the two sides.
#include "vsockremote/vsock_remote_common.h"

#include "vsockremote/vsock_remote_records.h"

namespace {

const int kTableSize = 64;

} // namespace

s32 vsock_remoteRespond(T_VSOCK_REMOTE_CMD* response, u32* frameState, T_VSOCK_REMOTE_LIST* queue, s32 result,
                        const s32* index, const void* extra, u32 extraLength)
{
    // The answer goes out even when a parameter did not fit, so that the requester is not left
    // waiting; the first failure is what this returns.
    s32 status = vsock_cmd_addParam(response, &result, 4, true);
    if (index != nullptr) {
        const s32 added = vsock_cmd_addParam(response, index, 4, true);
        // Keeps the earliest failure: a later success or a different error does not replace a
        // status that is already non-zero.
        status = status != 0 ? status : added;
    }
    if (extra != nullptr || extraLength != 0) {
        const s32 added = vsock_cmd_addParam(response, extra, extraLength, false);
        status = status != 0 ? status : added;
    }
    // The request is marked done on the next line whether or not queuing worked, so the handler is
    // finished with it either way.
    const s32 queued = vsock_cmd_finalize(queue, response);
    *frameState = VSOCK_RX_DONE;
    return status != 0 ? status : queued;
}

s32 vsock_remoteGroupRecord(T_VSOCK_REMOTE_MANAGE* record, u32 group, T_VSOCK_REMOTE_MANAGE** out)
{
    if (group != 0 || out == nullptr)
        return VSOCK_E_PARAM;
    *out = record;
    return 0;
}

s32 vsock_remoteGroupTable(const T_VSOCK_REMOTE_CATTABLE* catTable, u32 group, const T_VSOCK_REMOTE_CATTABLE** table,
                           u32* count)
{
    if (group != 0 || table == nullptr || count == nullptr)
        return VSOCK_E_PARAM;
    *table = catTable;
    *count = 1;
    return 0;
}

s32 vsock_remoteSocketTable(T_VSOCK_SOCKET_MANAGE* manager, T_VSOCK_SOCKET_MANAGE** out)
{
    if (out == nullptr)
        return VSOCK_E_PARAM;
    *out = manager;
    return 0;
}

// The number is range-checked only after it was read as a valid 4-byte value. On false, `index`
// may still hold what arrived, such as 64, so it must not be used to reach a slot.
bool vsock_remoteParamIndex(const T_VSOCK_REMOTE_PARAM& param, s32* index)
{
    return vsock_remoteParamS32(param, index) && *index >= 0 && *index < kTableSize;
}

s32 RemoteLockSet::create()
{
    std::lock_guard<std::mutex> guard(creation_);
    // Semaphores that already exist are skipped, so a repeated call does no harm, and a call after
    // a failure goes on from the first one missing.
    for (OSWRAP_ID& id : ids_) {
        if (id != 0)
            continue;
        T_OSWRAP_CSEM create{0, 0, 1, name_};
        const OSWRAP_ER status = oswrap_AcreSem(&id, &create);
        if (status != OSWRAP_E_OK) {
            // Zero means "not created" to both create() and lock(), so a failed entry is put back
            // to it and can be tried again.
            id = 0;
            return static_cast<s32>(status);
        }
    }
    return 0;
}

// An index out of range or a semaphore not yet created is refused before any wait. Taking blocks
// until the semaphore is free.
s32 RemoteLockSet::lock(int index, bool take)
{
    if (index < 0 || index >= VSOCK_REMOTE_LOCK_COUNT || ids_[index] == 0)
        return VSOCK_E_PARAM;
    return static_cast<s32>(take ? oswrap_WaiSem(ids_[index]) : oswrap_SigSem(ids_[index]));
}

s32 RemoteTableLock::lock(u16 lockNumber, u16 acquire)
{
    if (lockNumber != 0)
        return VSOCK_E_PARAM;
    // A standard mutex underlies this: the thread that acquired it must release it, and must not
    // acquire it twice.
    if (acquire)
        mutex_.lock();
    else
        mutex_.unlock();
    return 0;
}

s32 RemoteTask::start()
{
    std::lock_guard<std::mutex> guard(mutex_);
    // A second start is a success that does nothing.
    if (id_ != 0)
        return 0;
    T_OSWRAP_CTSK create{0, 0, entry_, 12, 4096, nullptr, name_};
    OSWRAP_ID id = 0;
    OSWRAP_ER status = oswrap_AcreTsk(&id, &create);
    if (status != OSWRAP_E_OK)
        return static_cast<s32>(status);
    status = oswrap_StaTsk(id, nullptr);
    if (status != OSWRAP_E_OK) {
        (void)oswrap_DelTsk(id); // a dormant task just made: nothing else to undo
        return static_cast<s32>(status);
    }
    // Stored only once the task has really started, so after a failed start running() stays false
    // and start() can be called again.
    id_ = id;
    return 0;
}

s32 RemoteTask::stop()
{
    std::lock_guard<std::mutex> guard(mutex_);
    if (id_ == 0)
        return 0;
    const OSWRAP_ER status = oswrap_TerTsk(id_);
    // The id is kept when ending the task fails, so that stop() can be repeated.
    if (status != OSWRAP_E_OK)
        return static_cast<s32>(status);
    (void)oswrap_DelTsk(id_); // the task was just ended: deleting it cannot fail
    id_ = 0;
    return 0;
}

bool RemoteTask::running()
{
    std::lock_guard<std::mutex> guard(mutex_);
    // True from a successful start() until a successful stop(). A task that left its loop by
    // itself still counts as running, since only stop() clears the id.
    return id_ != 0;
}

void vsock_remoteServeLoop(T_VSOCK_REMOTE_MANAGE* (*manage)(), u32 pattern)
{
    for (;;) {
        u32 bits = 0;
        // Only the terminate code leaves the loop. A wait that ran out falls through to both
        // passes, so the link is served even when no flag bit was set.
        if (oswrap_VtwaiTfl(&bits, pattern, 1) == OSWRAP_E_TERMINATE)
            break;
        T_VSOCK_REMOTE_MANAGE* record = manage();
        // A link that fails is tried again at the next pass; its requests time out on their own.
        (void)vsock_remoteManageProcessRx(record, true);
        (void)vsock_remoteManageProcessTx(record);
    }
    oswrap_ExtTsk();
}

s32 vsock_remoteExecArrivedUdp(T_VSOCK_SOCKET_MANAGE* manager, int (*findSlot)(int senderIndex),
                               const T_VSOCK_REMOTE_PARAM* params, u32 count, T_VSOCK_REMOTE_CMD* response,
                               u32* frameState, T_VSOCK_REMOTE_LIST* sendQueue)
{
    s32 senderIndex = -1;
    // The index starts at -1 so that the answer can tell the cases apart: with a wrong parameter
    // count it was never read and is left out, while an index that was read and is not negative is
    // sent back with the error.
    if (count != 3 || !vsock_remoteParamIndex(params[0], &senderIndex) || params[2].length != VSOCK_WIRE_ENDPOINT)
        return vsock_remoteRespond(response, frameState, sendQueue, VSOCK_E_PARAM,
                                   senderIndex >= 0 ? &senderIndex : nullptr);
    VSOCK_ENDPOINT from;
    vsock_ntoh_VSOCK_ENDPOINT(params[2].value, &from);
    const int slot = findSlot(senderIndex);
    const s32 result =
        slot < 0 ? VSOCK_E_NOTACTIVE : vsock_sock_host_recvUdp(manager, slot, params[1].value, params[1].length, &from);
    // Returns without an answer and without marking the request done, so it can be executed again
    // later.
    if (result == VSOCK_E_PENDING)
        return result;
    return vsock_remoteRespond(response, frameState, sendQueue, result, &senderIndex);
}
