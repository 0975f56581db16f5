#pragma once
// A link of the remote-socket protocol over a stream socket (a socket pair, a TCP or local
// stream connection). Transfers never block: a full or empty socket moves 0 bytes.
#include "KLIB/ktypes.h"

struct T_VSOCK_REMOTE_FD_LINK {
    int fd; // a connected stream socket, owned by the caller
};

// Write: 0 with the count taken (0 when the socket would block); 0xFACE0003 when the
// connection failed. No SIGPIPE.
[[nodiscard]] s32 vsock_remoteFdLinkWrite(void* link, const u8* data, u32 length, u32* written);
// Read: 0 with the count read (0 when nothing is waiting); 0xFACE0003 when the peer closed the
// connection or it failed.
[[nodiscard]] s32 vsock_remoteFdLinkRead(void* link, u8* buffer, u32 capacity, u32* got);
