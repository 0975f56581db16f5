// Engine record set-up, the buffer pools and lists, and composing of requests and answers.
#include "vsockremote/vsock_remote_manage.h"

#include "vsock/vsock_types.h"

#include "KLIB/klib_cfg.h"
#include "OSWRAP/oswrap.h"

#include <cstring>

namespace {

// Step of the polling in vsock_remoteManageWait; an answer may be noticed about this much later
// than it came.
const u32 kPollMs = 10;

// Each list carries its owner and lock number, so push and pop can take the right lock without
// being told.
void initList(T_VSOCK_REMOTE_LIST* list, T_VSOCK_REMOTE_MANAGE* owner, int lockIndex)
{
    list->head = nullptr;
    list->tail = nullptr;
    list->lockIndex = lockIndex;
    list->owner = owner;
}

// Makes the buffer ready for parameters. code[3] is the parameter count; the rest of the code, the
// sequence number and the context are left as they are.
void resetCmd(T_VSOCK_REMOTE_CMD* buffer)
{
    buffer->paramLength = 0;
    buffer->code[3] = 0;
    buffer->length = 0;
    buffer->state = VSOCK_CMD_FILLING;
}

} // namespace

// Stands in when no write function is given, so the engine need not test the pointer: each
// transfer fails with a count of 0.
s32 _dmyWrite(void*, const u8*, u32, u32* written)
{
    if (written != nullptr)
        *written = 0;
    return VSOCK_E_PARAM;
}

s32 _dmyRead(void*, u8*, u32, u32* got)
{
    if (got != nullptr)
        *got = 0;
    return VSOCK_E_PARAM;
}

void vsock_remoteManageLock(T_VSOCK_REMOTE_MANAGE* manage, int index, bool take)
{
    // A record without a lock function runs unlocked, which suits only use from a single thread.
    if (manage->lock != nullptr)
        KLIB_CHECK_LOCK(static_cast<u32>(manage->lock(index, take)));
}

T_VSOCK_REMOTE_CMD* vsock_remoteListPop(T_VSOCK_REMOTE_LIST* list)
{
    RemoteManageLock lock(list->owner, list->lockIndex);
    T_VSOCK_REMOTE_CMD* buffer = list->head;
    if (buffer != nullptr) {
        list->head = buffer->next;
        // Without this, the next append would link its buffer behind one that has left the list.
        if (list->head == nullptr)
            list->tail = nullptr;
        buffer->next = nullptr;
    }
    return buffer;
}

// The caller must already hold the list's lock; vsock_remoteListPush is the form that takes it.
void vsock_remoteAppendLocked(T_VSOCK_REMOTE_LIST* list, T_VSOCK_REMOTE_CMD* buffer)
{
    buffer->next = nullptr;
    if (list->tail != nullptr)
        list->tail->next = buffer;
    else
        list->head = buffer;
    list->tail = buffer;
}

void vsock_remoteListPush(T_VSOCK_REMOTE_LIST* list, T_VSOCK_REMOTE_CMD* buffer)
{
    RemoteManageLock lock(list->owner, list->lockIndex);
    vsock_remoteAppendLocked(list, buffer);
}

// Needs the list's lock held. False means that the buffer is not in this list, which
// vsock_remoteManageWait uses to tell whether it may free it.
bool vsock_remoteUnlinkLocked(T_VSOCK_REMOTE_LIST* list, T_VSOCK_REMOTE_CMD* buffer)
{
    T_VSOCK_REMOTE_CMD* previous = nullptr;
    for (T_VSOCK_REMOTE_CMD* item = list->head; item != nullptr; previous = item, item = item->next) {
        if (item != buffer)
            continue;
        if (previous != nullptr)
            previous->next = item->next;
        else
            list->head = item->next;
        // When the last buffer goes, the tail falls back to the one before it, or to null if it
        // was the only one.
        if (list->tail == item)
            list->tail = previous;
        item->next = nullptr;
        return true;
    }
    return false;
}

T_VSOCK_REMOTE_CMD* vsock_remoteTakeFreeCmd(T_VSOCK_REMOTE_MANAGE* manage)
{
    return vsock_remoteListPop(&manage->freeCmd);
}

void vsock_remoteReleaseCmd(T_VSOCK_REMOTE_MANAGE* manage, T_VSOCK_REMOTE_CMD* buffer)
{
    {
        // The wait lock guards these fields because vsock_remoteManageWait compares `done` under
        // it to see whether the buffer is still its own.
        RemoteManageLock lock(manage, VSOCK_REMOTE_LOCK_WAIT);
        buffer->done = nullptr;
        buffer->result = nullptr;
        buffer->abandoned = false;
        buffer->state = VSOCK_CMD_FREE;
    }
    // The timer is stopped before the push, since another thread may take the buffer as soon as it
    // is in the free list.
    buffer->timeoutArmed = false;
    oswrap_svcStopTimerMs(&buffer->timer);
    vsock_remoteListPush(&manage->freeCmd, buffer);
}

s32 vsock_remoteManageInitialize(T_VSOCK_REMOTE_MANAGE* manage, const T_VSOCK_REMOTE_INIT* init)
{
    if (manage == nullptr || init == nullptr)
        return VSOCK_E_PARAM;
    // Goes through init->lock because manage->lock is not set yet.
    if (init->lock != nullptr)
        KLIB_CHECK_LOCK(static_cast<u32>(init->lock(VSOCK_REMOTE_LOCK_RECORD, true)));
    // A second call changes nothing and returns 0, so the flag must be false in a fresh record.
    if (!manage->initialised) {
        // Set before the lists are filled, because each push locks through it. The record lock is
        // held meanwhile, so the lists must use other lock numbers.
        manage->lock = init->lock;
        manage->read = init->read != nullptr ? init->read : _dmyRead;
        manage->write = init->write != nullptr ? init->write : _dmyWrite;
        manage->link = init->link;
        manage->user = init->user;
        manage->catTable = init->catTable;
        manage->groupCount = init->groupCount;
        initList(&manage->freeCmd, manage, VSOCK_REMOTE_LOCK_FREE_CMD);
        initList(&manage->sendQueue, manage, VSOCK_REMOTE_LOCK_SEND);
        initList(&manage->waiting, manage, VSOCK_REMOTE_LOCK_WAIT);
        initList(&manage->freeRx, manage, VSOCK_REMOTE_LOCK_FREE_RX);
        initList(&manage->received, manage, VSOCK_REMOTE_LOCK_RECEIVED);
        for (T_VSOCK_REMOTE_CMD& buffer : manage->cmdBuffers) {
            // Clears only the fields ahead of `compose`; that area and whatever follows it keep
            // their contents.
            std::memset(&buffer, 0, offsetof(T_VSOCK_REMOTE_CMD, compose));
            vsock_remoteListPush(&manage->freeCmd, &buffer);
        }
        for (T_VSOCK_REMOTE_CMD& buffer : manage->rxBuffers) {
            std::memset(&buffer, 0, offsetof(T_VSOCK_REMOTE_CMD, compose));
            vsock_remoteListPush(&manage->freeRx, &buffer);
        }
        manage->writing = nullptr;
        manage->writtenBytes = 0;
        manage->rawFill = 0;
        manage->filling = nullptr;
        (void)vsock_slip_rx_init(&manage->slipRx, nullptr, 0); // cannot fail for a record and no storage
        manage->initialised = true;
    }
    if (init->lock != nullptr)
        KLIB_CHECK_LOCK(static_cast<u32>(init->lock(VSOCK_REMOTE_LOCK_RECORD, false)));
    return 0;
}

// Numbers below VSOCK_CMD_COUNT are requests and those above it are responses; the count itself is
// neither and is refused. Null stands for a bad number as well as for an empty pool.
T_VSOCK_REMOTE_CMD* vsock_getTxCmdData(T_VSOCK_REMOTE_MANAGE* manage, int index, u8* done, s32* result)
{
    if (manage == nullptr || index < 0 || index > VSOCK_CMD_LAST_INDEX || index == VSOCK_CMD_COUNT)
        return nullptr;
    T_VSOCK_REMOTE_CMD* buffer = vsock_remoteTakeFreeCmd(manage);
    if (buffer == nullptr)
        return nullptr;
    const bool request = index < VSOCK_CMD_COUNT;
    const u8* code = gl_cmdCodeArray[request ? index : index - VSOCK_CMD_RESPONSE_BASE];
    std::memcpy(buffer->code, code, 4);
    if (!request)
        buffer->code[0] = static_cast<u8>(buffer->code[0] + VSOCK_REMOTE_CAT_RESPONSE);
    {
        RemoteManageLock lock(manage, VSOCK_REMOTE_LOCK_RECORD);
        // The counter is shared by all requesters, hence the record lock. A response starts with
        // 0, and vsock_remoteManageStartResponse is what gives an answer the number of its
        // request.
        buffer->sequence = request ? manage->sequenceCounter++ : 0;
    }
    buffer->context = T_VSOCK_REMOTE_CONTEXT{-1, nullptr, 0, nullptr, 0};
    buffer->timeoutArmed = false;
    {
        RemoteManageLock lock(manage, VSOCK_REMOTE_LOCK_WAIT);
        buffer->done = done;
        buffer->result = result;
        buffer->abandoned = false;
    }
    resetCmd(buffer);
    return buffer;
}

void vsock_remoteManageStartResponse(T_VSOCK_REMOTE_CMD* response, const T_VSOCK_REMOTE_CMD* request)
{
    // Only three bytes are copied because the fourth is the parameter count, which starts again at
    // 0 for the answer.
    std::memcpy(response->code, request->code, 3);
    response->code[0] = static_cast<u8>((request->code[0] & ~VSOCK_REMOTE_CAT_KIND_MASK) | VSOCK_REMOTE_CAT_RESPONSE);
    response->sequence = request->sequence;
    resetCmd(response);
}

s32 vsock_cmd_initParam(T_VSOCK_REMOTE_CMD* buffer)
{
    if (buffer == nullptr)
        return VSOCK_E_PARAM;
    resetCmd(buffer);
    return 0;
}

s32 vsock_cmd_addParam(T_VSOCK_REMOTE_CMD* buffer, const void* value, u32 length, bool number)
{
    if (buffer == nullptr)
        return VSOCK_E_PARAM;
    if (buffer->state != VSOCK_CMD_FILLING)
        return VSOCK_E_OBJ;
    // Parameters go behind the space kept for the header, which is written last, when their total
    // length and count are known. A parameter that fails is not counted.
    const s32 status = vsock_remoteAppendParam(buffer->compose + VSOCK_REMOTE_HEADER_SIZE, &buffer->paramLength, value,
                                               length, number);
    if (status == 0)
        ++buffer->code[3];
    return status;
}

s32 vsock_cmd_finalize(T_VSOCK_REMOTE_LIST* queue, T_VSOCK_REMOTE_CMD* buffer)
{
    if (queue == nullptr || buffer == nullptr)
        return VSOCK_E_PARAM;
    if (buffer->state != VSOCK_CMD_FILLING)
        return VSOCK_E_OBJ;
    const T_VSOCK_REMOTE_HEADER header{buffer->paramLength, buffer->sequence, buffer->code[0],
                                       buffer->code[1],     buffer->code[2],  buffer->code[3]};
    vsock_remoteWriteHeader(buffer->compose, &header);
    const s32 framed = vsock_slip_encode(buffer->frame, sizeof buffer->frame, buffer->compose,
                                         VSOCK_REMOTE_HEADER_SIZE + buffer->paramLength);
    if (framed < 0)
        return framed; // cannot happen: the frame buffer holds the worst case
    buffer->length = static_cast<u32>(framed);
    // State and timer are set before the push: once the buffer is in the queue, the side's task
    // may send it, so nothing here touches it afterwards.
    buffer->state = VSOCK_CMD_QUEUED;
    buffer->timeoutArmed = true;
    oswrap_svcStartOneshotTimerMs(&buffer->timer, VSOCK_REMOTE_TIMEOUT_MS);
    vsock_remoteListPush(queue, buffer);
    return 0;
}

s32 vsock_remoteManageSetTxCmdData(T_VSOCK_REMOTE_MANAGE* manage, T_VSOCK_REMOTE_CMD* buffer)
{
    if (manage == nullptr)
        return VSOCK_E_PARAM;
    return vsock_cmd_finalize(&manage->sendQueue, buffer);
}

u32 vsock_cmd_getStatus(const T_VSOCK_REMOTE_CMD* buffer)
{
    return buffer == nullptr ? VSOCK_CMD_NULL : buffer->state;
}

T_VSOCK_REMOTE_CONTEXT* vsock_getParamUnion(T_VSOCK_REMOTE_CMD* buffer)
{
    return buffer == nullptr ? nullptr : &buffer->context;
}

s32 vsock_remoteBaseCommandTimeout()
{
    return 0;
}

s32 vsock_remoteManageWait(T_VSOCK_REMOTE_MANAGE* manage, T_VSOCK_REMOTE_CMD* buffer, u8* done, s32* result, u32 ms)
{
    if (manage == nullptr || buffer == nullptr || done == nullptr || result == nullptr)
        return VSOCK_E_PARAM;
    // Time is counted in sleeps, not read from a clock. With ms = 25 the checks come at 0, 10, 20
    // and 30, and the last one gives up.
    for (u32 waited = 0;; waited += kPollMs) {
        RemoteManageLock lock(manage, VSOCK_REMOTE_LOCK_WAIT);
        const bool answered = *done != 0;
        const s32 answer = *result;
        bool freeIt = false;
        // The comparison proves that the buffer still belongs to this request: releasing it clears
        // `done`, and a new user stores its own address there.
        if (!answered && waited >= ms && buffer->done == done) {
            // Give up: detach the buffer so that a late answer writes nothing; a buffer that only
            // waits for its answer goes back to the pool now.
            buffer->done = nullptr;
            buffer->result = nullptr;
            buffer->abandoned = true;
            // True only if the buffer sat in the waiting list. Otherwise it is still held
            // elsewhere, and the abandoned mark stays on it.
            freeIt = vsock_remoteUnlinkLocked(&manage->waiting, buffer);
        }
        // Released by hand because vsock_remoteReleaseCmd takes the same lock, and so that it is
        // not held during the sleep, when the answer has to be stored.
        lock.unlock();
        if (freeIt)
            vsock_remoteReleaseCmd(manage, buffer);
        // Tested before the time limit, so an answer found on the last check still counts.
        if (answered)
            return answer;
        // A Request's result starts as VSOCK_E_TIMEOUT, so a different negative value was stored
        // by the engine and is the better reason to report.
        if (waited >= ms)
            return answer < 0 && answer != VSOCK_E_TIMEOUT ? answer : VSOCK_E_TIMEOUT;
        oswrap_WaiTsk(kPollMs);
    }
}
