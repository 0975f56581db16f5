#pragma once
// One request of the client: a command buffer filled with parameters, then queued alone
// (pending operations) or queued and waited for (waiting operations). A buffer that is never
// queued goes back to the pool when the object goes.
#include "vsockremote/vsock_remote_client_internal.h"

namespace remoteclient {

// What the return and time-out handlers need of a requester.
inline T_VSOCK_REMOTE_CONTEXT requester(int socketIndex, int timeout = -1, void* buffer = nullptr, s32 capacity = 0,
                                        void* endpoint = nullptr)
{
    return T_VSOCK_REMOTE_CONTEXT{socketIndex, buffer, capacity, endpoint, timeout};
}

class Request {
public:
    Request(int command, bool waits, const T_VSOCK_REMOTE_CONTEXT& context = requester(-1));
    ~Request();
    Request(const Request&) = delete;
    Request& operator=(const Request&) = delete;

    bool ok() const { return cmd_ != nullptr && status_ == 0; }
    // VSOCK_E_NORES when no command buffer was free or a parameter did not fit.
    s32 failure() const { return cmd_ == nullptr ? VSOCK_E_NORES : status_; }

    void number(s32 value);
    void bytes(const void* value, u32 length);
    // Adds as many of `length` bytes as the parameter area still holds after `reserve` more
    // bytes of parameters; returns the count added.
    u32 bytesUpTo(const void* value, u32 length, u32 reserve);

    // Queues the request; VSOCK_E_PENDING (or the failure).
    [[nodiscard]] s32 queue();
    // Queues it and waits for the answer's result.
    [[nodiscard]] s32 wait();

private:
    T_VSOCK_REMOTE_CMD* cmd_;
    bool queued_ = false;
    s32 status_ = 0;
    u8 done_ = 0;
    s32 result_ = VSOCK_E_TIMEOUT;
};

// What a waiting operation reports: the answer's result when negative, else 0.
inline s32 negativeOrZero(s32 result)
{
    return result < 0 ? result : 0;
}

} // namespace remoteclient
