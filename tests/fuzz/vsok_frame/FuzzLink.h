#pragma once
// The link side of the remote-socket fuzz targets: reads hand out the input in chunks, writes
// are taken whole, and the engine's buffer lists can be counted.
#include "vsockremote/vsock_remote_manage.h"

#include <cstdlib>
#include <cstring>

namespace vsokfuzz {

inline void require(bool condition)
{
    if (!condition)
        std::abort();
}

struct FuzzLink {
    const u8* data;
    u32 size;
    u32 position;
    u32 chunk;
};

inline s32 fuzzRead(void* link, u8* buffer, u32 capacity, u32* got)
{
    FuzzLink* in = static_cast<FuzzLink*>(link);
    u32 n = in->size - in->position;
    if (n > in->chunk)
        n = in->chunk;
    if (n > capacity)
        n = capacity;
    std::memcpy(buffer, in->data + in->position, n);
    in->position += n;
    *got = n;
    return 0;
}

inline s32 discardWrite(void*, const u8*, u32 length, u32* written)
{
    *written = length;
    return 0;
}

inline int countList(const T_VSOCK_REMOTE_LIST& list)
{
    int n = 0;
    for (const T_VSOCK_REMOTE_CMD* item = list.head; item != nullptr; item = item->next)
        ++n;
    return n;
}

// Every command and receive buffer is back in a list of the engine.
inline void requireBuffersAccounted(const T_VSOCK_REMOTE_MANAGE& manage)
{
    require(manage.rawFill <= VSOCK_REMOTE_RAW_BYTES);
    require(countList(manage.freeCmd) + countList(manage.waiting) == VSOCK_REMOTE_BUFFER_COUNT);
    require(countList(manage.freeRx) + countList(manage.received) + (manage.filling ? 1 : 0) ==
            VSOCK_REMOTE_BUFFER_COUNT);
}

} // namespace vsokfuzz
