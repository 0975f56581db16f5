// Stream-socket link: non-blocking send and receive with EINTR retried.
#include "vsockremote/vsock_remote_link.h"

#include "vsock/vsock_types.h"

#include <cerrno>
#include <sys/socket.h>
#include <sys/types.h>

namespace {

// POSIX allows the two codes to differ, so both are tested.
bool wouldBlock(int error)
{
    return error == EAGAIN || error == EWOULDBLOCK;
}

} // namespace

s32 vsock_remoteFdLinkWrite(void* link, const u8* data, u32 length, u32* written)
{
    // Cleared before the argument checks, so the caller finds a count of 0 after any failure.
    if (written != nullptr)
        *written = 0;
    const T_VSOCK_REMOTE_FD_LINK* fdLink = static_cast<const T_VSOCK_REMOTE_FD_LINK*>(link);
    if (fdLink == nullptr || written == nullptr || (data == nullptr && length != 0))
        return VSOCK_E_PARAM;
    if (length == 0)
        return 0;
    for (;;) {
        const ssize_t n = ::send(fdLink->fd, data, length, MSG_DONTWAIT | MSG_NOSIGNAL);
        // The count may be less than `length`; the caller must offer the remaining bytes again.
        if (n >= 0) {
            *written = static_cast<u32>(n);
            return 0;
        }
        if (errno == EINTR)
            continue;
        return wouldBlock(errno) ? 0 : VSOCK_E_OBJ;
    }
}

s32 vsock_remoteFdLinkRead(void* link, u8* buffer, u32 capacity, u32* got)
{
    if (got != nullptr)
        *got = 0;
    const T_VSOCK_REMOTE_FD_LINK* fdLink = static_cast<const T_VSOCK_REMOTE_FD_LINK*>(link);
    if (fdLink == nullptr || got == nullptr || (buffer == nullptr && capacity != 0))
        return VSOCK_E_PARAM;
    // Needed before recv(): with a capacity of 0 it would return 0, which the loop below takes for
    // a closed connection.
    if (capacity == 0)
        return 0;
    for (;;) {
        const ssize_t n = ::recv(fdLink->fd, buffer, capacity, MSG_DONTWAIT);
        if (n > 0) {
            *got = static_cast<u32>(n);
            return 0;
        }
        // On a stream socket 0 bytes means an orderly end, unlike EAGAIN, which only means that
        // nothing has arrived yet.
        if (n == 0)
            return VSOCK_E_OBJ; // the peer closed the link
        if (errno == EINTR)
            continue;
        return wouldBlock(errno) ? 0 : VSOCK_E_OBJ;
    }
}
