// Send pass: writes queued frames to the link and times out unacknowledged requests.
#include "vsockremote/vsock_remote_manage.h"

#include "vsock/vsock_types.h"

namespace {

bool isRequest(const T_VSOCK_REMOTE_CMD* buffer)
{
    return buffer->code[0] < VSOCK_REMOTE_CAT_ACK;
}

bool expired(T_VSOCK_REMOTE_CMD* buffer)
{
    return oswrap_svcCheckOneshotTimerMs(&buffer->timer) != 0;
}

// The time-out handler of a request's command, chosen by its category.
void runTimeoutHandler(T_VSOCK_REMOTE_MANAGE* manage, T_VSOCK_REMOTE_CMD* buffer)
{
    {
        RemoteManageLock lock(manage, VSOCK_REMOTE_LOCK_WAIT);
        if (buffer->abandoned)
            return;
    }
    const T_VSOCK_REMOTE_FUNCSET* set =
        vsock_remoteFindFuncSet(manage, buffer->code[1], buffer->code[2], buffer->code[0]);
    if (set != nullptr && set->timeout != nullptr)
        set->timeout(buffer, manage->user);
}

// A written request waits for its acknowledgement, with a fresh time-out.
void startWaiting(T_VSOCK_REMOTE_MANAGE* manage, T_VSOCK_REMOTE_CMD* buffer)
{
    RemoteManageLock lock(manage, VSOCK_REMOTE_LOCK_WAIT);
    buffer->state = VSOCK_CMD_WAIT_ACK;
    buffer->timeoutArmed = true;
    oswrap_svcStartOneshotTimerMs(&buffer->timer, VSOCK_REMOTE_TIMEOUT_MS);
    vsock_remoteAppendLocked(&manage->waiting, buffer);
}

// Frames not written completely within their time-out are given up; a request given up this
// way also reports its time-out, so that nobody waits for it.
void abandonIfExpired(T_VSOCK_REMOTE_MANAGE* manage)
{
    T_VSOCK_REMOTE_CMD* buffer = manage->writing;
    if (buffer == nullptr || !buffer->timeoutArmed || !expired(buffer))
        return;
    manage->writing = nullptr;
    manage->writtenBytes = 0;
    if (isRequest(buffer))
        runTimeoutHandler(manage, buffer);
    vsock_remoteReleaseCmd(manage, buffer);
}

void scanTimeouts(T_VSOCK_REMOTE_MANAGE* manage)
{
    T_VSOCK_REMOTE_CMD* expiredList = nullptr;
    RemoteManageLock lock(manage, VSOCK_REMOTE_LOCK_WAIT);
    T_VSOCK_REMOTE_CMD* item = manage->waiting.head;
    while (item != nullptr) {
        T_VSOCK_REMOTE_CMD* next = item->next;
        if (item->state == VSOCK_CMD_WAIT_ACK && item->timeoutArmed && expired(item)) {
            (void)vsock_remoteUnlinkLocked(&manage->waiting, item); // the item being walked
            item->next = expiredList;
            expiredList = item;
        }
        item = next;
    }
    lock.unlock();
    while (expiredList != nullptr) {
        T_VSOCK_REMOTE_CMD* buffer = expiredList;
        expiredList = buffer->next;
        buffer->next = nullptr;
        runTimeoutHandler(manage, buffer);
        vsock_remoteReleaseCmd(manage, buffer);
    }
}

} // namespace

s32 vsock_remoteManageProcessTx(T_VSOCK_REMOTE_MANAGE* manage)
{
    if (manage == nullptr)
        return VSOCK_E_PARAM;
    if (!manage->initialised)
        return 0;
    s32 status = 0;
    for (;;) {
        if (manage->writing == nullptr) {
            manage->writing = vsock_remoteListPop(&manage->sendQueue);
            manage->writtenBytes = 0;
            if (manage->writing == nullptr)
                break;
            manage->writing->state = VSOCK_CMD_WRITING;
        }
        T_VSOCK_REMOTE_CMD* buffer = manage->writing;
        u32 written = 0;
        const s32 result = manage->write(manage->link, buffer->frame + manage->writtenBytes,
                                         buffer->length - manage->writtenBytes, &written);
        if (result < 0) {
            // The frame stays current and is offered again at the next pass until its time-out.
            status = result;
            abandonIfExpired(manage);
            break;
        }
        if (written > buffer->length - manage->writtenBytes)
            written = buffer->length - manage->writtenBytes;
        manage->writtenBytes += written;
        if (manage->writtenBytes < buffer->length) {
            abandonIfExpired(manage);
            break;
        }
        manage->writing = nullptr;
        manage->writtenBytes = 0;
        if (isRequest(buffer))
            startWaiting(manage, buffer);
        else
            vsock_remoteReleaseCmd(manage, buffer);
    }
    scanTimeouts(manage);
    return status;
}
