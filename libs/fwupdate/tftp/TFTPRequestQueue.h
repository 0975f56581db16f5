#pragma once
// The server's request buffer: datagrams received on the server port, each kept whole with the
// address and port it came from, so that one datagram is one request and every request is
// answered to its own client.
#include "vsock/vsock_types.h"

class TFTPRequestQueue {
public:
    static constexpr u32 CAPACITY = 10000;

    struct Entry {
        netc_addr source;
        u16 sourcePort;
        u32 length;
        const u8* data; // valid until the entry is removed
    };

    TFTPRequestQueue();

    // False (and nothing stored) when the datagram does not fit into the free room.
    [[nodiscard]] bool append(const netc_addr& source, u16 sourcePort, const u8* data, u32 length);
    // The oldest datagram; false when the queue is empty.
    [[nodiscard]] bool front(Entry* entry) const;
    // Removes the oldest datagram.
    void removeFront();
    bool empty() const { return m_fill == 0; }
    u32 fill() const { return m_fill; }

private:
    struct Header {
        netc_addr source;
        u16 sourcePort;
        u16 length;
    };

    u8 m_buffer[CAPACITY];
    u32 m_fill;
};
