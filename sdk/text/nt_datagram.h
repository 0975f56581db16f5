#pragma once
// Long payloads leave in consecutive datagrams.
#include "platform/zup_error.h"
#include "socket/zup_socket.h"

#include <cstddef>

// Sends the payload as datagrams of at most segment_size bytes (at least 1), each starting where
// the previous one's sent bytes ended. *length becomes the bytes sent: all of them, or those sent
// before the error that is returned.
[[nodiscard]] zup_error_t nt_sendto_segments(zup_socket_t socket, const void* payload, size_t* length,
                                             const zup_sockaddr* destination, size_t segment_size);
