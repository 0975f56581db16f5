/*
 * Fills one command buffer, keeps the first failure so that later additions do nothing, and hands
 * the buffer to the engine's send queue. From then on the engine owns it and the destructor leaves
 * it alone; wait() watches for the answer in done_ and result_.
 */
#include "vsockremote/vsock_remote_client_request.h"

namespace remoteclient {

Request::Request(int command, bool waits, const T_VSOCK_REMOTE_CONTEXT& context)
    : cmd_(vsock_getTxCmdData(engine(), command, waits ? &done_ : nullptr, waits ? &result_ : nullptr))
{
    if (cmd_ != nullptr)
        cmd_->context = context;
}

Request::~Request()
{
    if (cmd_ != nullptr && !queued_)
        vsock_remoteReleaseCmd(engine(), cmd_);
}

void Request::number(s32 value)
{
    if (ok())
        status_ = vsock_cmd_addParam(cmd_, &value, 4, true);
}

void Request::bytes(const void* value, u32 length)
{
    if (ok())
        status_ = vsock_cmd_addParam(cmd_, value, length, false);
}

u32 Request::bytesUpTo(const void* value, u32 length, u32 reserve)
{
    if (!ok())
        return 0;
    // The 4 is this parameter's own header. After one number, with 8 bytes reserved, used is 8 + 4
    // + 8 = 20; what remains is rounded down to a multiple of 4.
    const u32 used = cmd_->paramLength + 4 + reserve;
    const u32 room = used >= VSOCK_REMOTE_MAX_PARAM_AREA ? 0 : (VSOCK_REMOTE_MAX_PARAM_AREA - used) & ~3u;
    const u32 taken = length < room ? length : room;
    bytes(value, taken);
    return taken;
}

s32 Request::queue()
{
    if (!ok())
        return failure();
    const s32 status = vsock_remoteManageSetTxCmdData(engine(), cmd_);
    if (status != 0)
        return status;
    queued_ = true;
    return VSOCK_E_PENDING;
}

s32 Request::wait()
{
    const s32 status = queue();
    if (status != VSOCK_E_PENDING)
        return status;
    return vsock_remoteManageWait(engine(), cmd_, &done_, &result_, kWaitMs);
}

} // namespace remoteclient
