/*
 * Copies the descriptors of one select() set into a caller's array, or only counts them when no
 * array is given.
 */
#include "common/orvik_sockets.h"

size_t orvik_sockets_list_sockets(const orvik_sockets* sockets, int kind, size_t* count, int* descriptors)
{
    if (!count)
        return 0;
    if (kind != ORVIK_SOCKETS_READ && kind != ORVIK_SOCKETS_WRITE) {
        *count = 0;
        return 0;
    }
    const fd_set* set = kind == ORVIK_SOCKETS_READ ? &sockets->read : &sockets->write;
    const int limit = sockets->limit < ZUP_SOCKET_SET_SIZE ? sockets->limit : ZUP_SOCKET_SET_SIZE;
    size_t found = 0;
    for (int fd = 0; fd < limit; ++fd) {
        if (!FD_ISSET(fd, set))
            continue;
        if (descriptors && found < *count)
            descriptors[found] = fd;
        // Counts beyond the array's room too: with room for 2 and 5 descriptors set, two are
        // stored and 5 comes back.
        ++found;
    }
    *count = found;
    return found;
}
