// Receive pass: reads the link, reassembles frames, acknowledges requests and dispatches
// requests and answers to their handlers.
#include "vsockremote/vsock_remote_manage.h"

#include "vsock/vsock_types.h"

#include <cstring>

namespace {

// Answer of a request for which this side has no handler.
const s32 E_NO_HANDLER = VSOCK_E_OBJ;

u8 kindOf(u8 category)
{
    return category & VSOCK_REMOTE_CAT_KIND_MASK;
}

void readLink(T_VSOCK_REMOTE_MANAGE* manage)
{
    if (manage->rawFill >= sizeof manage->raw)
        return;
    u32 got = 0;
    const s32 status = manage->read(manage->link, manage->raw + manage->rawFill,
                                    static_cast<u32>(sizeof manage->raw) - manage->rawFill, &got);
    if (status < 0)
        return;
    if (got > sizeof manage->raw - manage->rawFill)
        got = static_cast<u32>(sizeof manage->raw) - manage->rawFill;
    manage->rawFill += got;
}

// Feeds the raw bytes to the stream receiver, one receive buffer per frame.
void assembleFrames(T_VSOCK_REMOTE_MANAGE* manage)
{
    u32 used = 0;
    while (used < manage->rawFill) {
        if (manage->filling == nullptr) {
            manage->filling = vsock_remoteListPop(&manage->freeRx);
            if (manage->filling == nullptr)
                break; // the rest waits for a free receive buffer
            manage->filling->state = VSOCK_RX_RECEIVING;
            // Cannot fail: a record and a buffer of its full size.
            (void)vsock_slip_rx_init(&manage->slipRx, manage->filling->frame, VSOCK_REMOTE_RX_FRAME_BYTES);
        }
        u32 consumed = 0;
        int frameLength = 0;
        const s32 state =
            vsock_slip_rx_addData(&manage->slipRx, manage->raw + used, manage->rawFill - used, &consumed, &frameLength);
        used += consumed;
        if (state != VSOCK_SLIP_STATE_COMPLETE)
            continue;
        T_VSOCK_REMOTE_CMD* buffer = manage->filling;
        manage->filling = nullptr;
        const s32 decoded = vsock_slip_decode(buffer->frame, static_cast<u32>(frameLength), buffer->frame,
                                              static_cast<u32>(frameLength));
        buffer->length = decoded > 0 ? static_cast<u32>(decoded) : 0;
        buffer->state = VSOCK_RX_DECODED;
        vsock_remoteListPush(&manage->received, buffer);
    }
    if (used >= manage->rawFill) {
        manage->rawFill = 0;
    } else if (used > 0) {
        std::memmove(manage->raw, manage->raw + used, manage->rawFill - used);
        manage->rawFill -= used;
    }
}

// Checking: a valid request is acknowledged at once (when a command buffer is free).
void checkFrame(T_VSOCK_REMOTE_MANAGE* manage, T_VSOCK_REMOTE_CMD* frame)
{
    T_VSOCK_REMOTE_HEADER header;
    if (!vsock_remoteListParams(frame->frame, frame->length, nullptr, nullptr) ||
        !vsock_remoteReadHeader(frame->frame, frame->length, &header) ||
        kindOf(header.category) == VSOCK_REMOTE_CAT_KIND_MASK) {
        frame->state = VSOCK_RX_DONE;
        return;
    }
    frame->sequence = header.sequence;
    frame->code[0] = header.category;
    frame->code[1] = header.group;
    frame->code[2] = header.command;
    frame->code[3] = header.paramCount;
    if (kindOf(header.category) == 0) {
        T_VSOCK_REMOTE_CMD* ack = vsock_remoteTakeFreeCmd(manage);
        if (ack == nullptr)
            return; // stays in checking until a buffer is free
        vsock_remoteManageStartResponse(ack, frame);
        ack->code[0] = static_cast<u8>(header.category | VSOCK_REMOTE_CAT_ACK);
        (void)vsock_cmd_finalize(&manage->sendQueue, ack); // a buffer just started: cannot fail
    }
    frame->state = VSOCK_RX_CHECKED;
}

void dispatchRequest(T_VSOCK_REMOTE_MANAGE* manage, T_VSOCK_REMOTE_CMD* frame, const T_VSOCK_REMOTE_PARAM* params,
                     u32 count)
{
    T_VSOCK_REMOTE_CMD* response = vsock_remoteTakeFreeCmd(manage);
    if (response == nullptr)
        return; // run again at the next pass
    vsock_remoteManageStartResponse(response, frame);
    response->context = T_VSOCK_REMOTE_CONTEXT{-1, nullptr, 0, nullptr, 0};
    const T_VSOCK_REMOTE_FUNCSET* set = vsock_remoteFindFuncSet(manage, frame->code[1], frame->code[2], frame->code[0]);
    if (set == nullptr || set->exec == nullptr) {
        // One number into a buffer just started: neither step can fail.
        (void)vsock_cmd_addParam(response, &E_NO_HANDLER, 4, true);
        (void)vsock_cmd_finalize(&manage->sendQueue, response);
        frame->state = VSOCK_RX_DONE;
        return;
    }
    u32 state = frame->state;
    set->exec(frame, params, count, response, &state, manage, &manage->sendQueue);
    frame->state = state;
    if (state != VSOCK_RX_DONE)
        vsock_remoteReleaseCmd(manage, response);
}

// The waiting request this answer belongs to: same sequence number, category without the
// answer bits, group and command. Caller holds the waiting list's lock.
T_VSOCK_REMOTE_CMD* findWaiting(T_VSOCK_REMOTE_MANAGE* manage, const T_VSOCK_REMOTE_CMD* frame)
{
    for (T_VSOCK_REMOTE_CMD* item = manage->waiting.head; item != nullptr; item = item->next) {
        if (item->sequence == frame->sequence && item->code[0] == (frame->code[0] & ~VSOCK_REMOTE_CAT_KIND_MASK) &&
            item->code[1] == frame->code[1] && item->code[2] == frame->code[2])
            return item;
    }
    return nullptr;
}

// Result of an answer for which this side has no return handler: its first number, else 0.
s32 plainResult(const T_VSOCK_REMOTE_PARAM* params, u32 count)
{
    s32 result = 0;
    if (count > 0)
        (void)vsock_remoteParamS32(params[0], &result); // a first parameter of another size leaves 0 too
    return result;
}

void dispatchAnswer(T_VSOCK_REMOTE_MANAGE* manage, T_VSOCK_REMOTE_CMD* frame, const T_VSOCK_REMOTE_PARAM* params,
                    u32 count)
{
    const bool ack = kindOf(frame->code[0]) == VSOCK_REMOTE_CAT_ACK;
    RemoteManageLock lock(manage, VSOCK_REMOTE_LOCK_WAIT);
    T_VSOCK_REMOTE_CMD* request = findWaiting(manage, frame);
    const bool abandoned = request != nullptr && request->abandoned;
    if (request != nullptr) {
        if (ack) {
            request->state = VSOCK_CMD_WAIT_RESPONSE;
            request->timeoutArmed = false;
        } else {
            (void)vsock_remoteUnlinkLocked(&manage->waiting, request); // just found in the list
            request->state = VSOCK_CMD_FREE;
        }
    }
    lock.unlock();
    frame->state = VSOCK_RX_DONE;
    if (request == nullptr || ack)
        return;
    const u8 category = frame->code[0] & ~VSOCK_REMOTE_CAT_KIND_MASK;
    const T_VSOCK_REMOTE_FUNCSET* set = vsock_remoteFindFuncSet(manage, frame->code[1], frame->code[2], category);
    u32 state = frame->state;
    const s32 result = abandoned ? 0
                       : (set != nullptr && set->ret != nullptr)
                           ? set->ret(frame, params, count, &state, &request->context, manage->user)
                           : plainResult(params, count);
    lock.lock();
    if (request->result != nullptr)
        *request->result = result;
    if (request->done != nullptr)
        *request->done = 1;
    lock.unlock();
    vsock_remoteReleaseCmd(manage, request);
}

void dispatchFrame(T_VSOCK_REMOTE_MANAGE* manage, T_VSOCK_REMOTE_CMD* frame)
{
    T_VSOCK_REMOTE_PARAM params[VSOCK_REMOTE_MAX_PARAMS];
    u32 count = 0;
    if (!vsock_remoteListParams(frame->frame, frame->length, params, &count)) {
        frame->state = VSOCK_RX_DONE;
        return;
    }
    if (kindOf(frame->code[0]) == 0)
        dispatchRequest(manage, frame, params, count);
    else
        dispatchAnswer(manage, frame, params, count);
}

} // namespace

s32 vsock_remoteManageProcessRx(T_VSOCK_REMOTE_MANAGE* manage, bool readLinkNow)
{
    if (manage == nullptr)
        return VSOCK_E_PARAM;
    if (!manage->initialised)
        return 0;
    if (readLinkNow)
        readLink(manage);
    assembleFrames(manage);

    // The received list is only changed by this pass; its lock guards each list operation.
    RemoteManageLock lock(manage, VSOCK_REMOTE_LOCK_RECEIVED);
    T_VSOCK_REMOTE_CMD* frame = manage->received.head;
    lock.unlock();
    while (frame != nullptr) {
        if (frame->state == VSOCK_RX_DECODED)
            checkFrame(manage, frame);
        if (frame->state == VSOCK_RX_CHECKED)
            dispatchFrame(manage, frame);
        lock.lock();
        T_VSOCK_REMOTE_CMD* next = frame->next;
        const bool done = frame->state == VSOCK_RX_DONE;
        if (done)
            (void)vsock_remoteUnlinkLocked(&manage->received, frame); // the frame being walked
        lock.unlock();
        if (done) {
            frame->state = VSOCK_RX_FREE;
            vsock_remoteListPush(&manage->freeRx, frame);
        }
        frame = next;
    }
    return 0;
}
