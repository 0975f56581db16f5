#pragma once
// The descriptor sets the SDK's clients fill for an owner's own select() loop: a limit (highest
// descriptor + 1), a read set and a write set of select()'s size. Only descriptors 0 to 1023 fit
// a set; the SDK keeps its sockets below 1024, and any other descriptor is left out.
#include "socket/zup_socket.h"

#include <cstddef>
#include <cstdint>
#include <sys/select.h>

struct orvik_sockets {
    int32_t limit;
    fd_set read;
    fd_set write;
};

enum : int {
    ORVIK_SOCKETS_READ = 0,
    ORVIK_SOCKETS_WRITE = 1,
};

inline void orvik_sockets_clear(orvik_sockets* sockets)
{
    sockets->limit = 0;
    FD_ZERO(&sockets->read);
    FD_ZERO(&sockets->write);
}

inline void orvik_sockets_add_read(orvik_sockets* sockets, int fd)
{
    if (!zup_socket_fits_select(fd))
        return;
    FD_SET(fd, &sockets->read);
    if (sockets->limit < fd + 1)
        sockets->limit = fd + 1;
}

// When fd was the highest, the limit drops to one above the highest read descriptor below it.
inline void orvik_sockets_remove_read(orvik_sockets* sockets, int fd)
{
    if (!zup_socket_fits_select(fd))
        return;
    if (sockets->limit == fd + 1) {
        int highest = fd - 1;
        while (highest >= 0 && !FD_ISSET(highest, &sockets->read))
            --highest;
        sockets->limit = highest + 1;
    }
    FD_CLR(fd, &sockets->read);
}

// The descriptors set in one kind's set below the limit, ascending: the first *count go into
// descriptors (when given) and *count becomes the number set (0 for an unknown kind). Returns it.
// Nothing is listed with a NULL count.
size_t orvik_sockets_list_sockets(const orvik_sockets* sockets, int kind, size_t* count, int* descriptors);
