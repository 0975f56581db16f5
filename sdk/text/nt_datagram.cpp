/*
 * Cuts a payload into segments and hands them in order to zup_socket_sendto, stopping at the first
 * failure.
 */
#include "text/nt_datagram.h"

zup_error_t nt_sendto_segments(zup_socket_t socket, const void* payload, size_t* length,
                               const zup_sockaddr* destination, size_t segment_size)
{
    if (!payload || !length || segment_size == 0)
        return ZUP_ERR_INVALIDPARAMETER;
    const auto* bytes = static_cast<const unsigned char*>(payload);
    const size_t total = *length;
    size_t sent = 0;
    while (sent < total) {
        // chunk goes in as the size offered and comes back as the bytes sent. 2500 bytes in
        // segments of 1000 leave as 1000, 1000 and 500; an empty payload sends nothing and
        // succeeds.
        size_t chunk = total - sent < segment_size ? total - sent : segment_size;
        const zup_error_t result = zup_socket_sendto(socket, bytes + sent, &chunk, destination);
        if (result == ZUP_ERR_SUCCESS && chunk == 0) {
            // A datagram socket sends all or nothing; no progress would loop for ever.
            *length = sent;
            return ZUP_ERR_NOBUFS;
        }
        if (result != ZUP_ERR_SUCCESS) {
            *length = sent;
            return result;
        }
        sent += chunk;
    }
    *length = sent;
    return ZUP_ERR_SUCCESS;
}
