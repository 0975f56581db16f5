/*
 * Packs received datagrams back to back into one flat buffer, each as a Header followed by its
 * bytes, the oldest at offset 0. append writes at m_fill, front reads the first record in place,
 * and removeFront shifts the rest down over it, so a data pointer from front must be used up
 * before that call.
 */
#include "fwupdate/tftp/TFTPRequestQueue.h"

#include <cstring>

TFTPRequestQueue::TFTPRequestQueue() : m_fill(0)
{
    std::memset(m_buffer, 0, sizeof m_buffer);
}

bool TFTPRequestQueue::append(const netc_addr& source, u16 sourcePort, const u8* data, u32 length)
{
    if (data == nullptr && length != 0)
        return false;
    // Tested in this order so that no unsigned subtraction wraps: length is known to fit before it
    // is taken off the free room.
    if (length > 0xFFFF || length > CAPACITY - m_fill || CAPACITY - m_fill - length < sizeof(Header))
        return false;
    Header header;
    std::memset(&header, 0, sizeof header);
    header.source = source;
    header.sourcePort = sourcePort;
    header.length = static_cast<u16>(length);
    std::memcpy(m_buffer + m_fill, &header, sizeof header);
    if (length != 0)
        std::memcpy(m_buffer + m_fill + sizeof header, data, length);
    m_fill += static_cast<u32>(sizeof header) + length;
    return true;
}

bool TFTPRequestQueue::front(Entry* entry) const
{
    if (m_fill == 0 || entry == nullptr)
        return false;
    Header header;
    std::memcpy(&header, m_buffer, sizeof header);
    entry->source = header.source;
    entry->sourcePort = header.sourcePort;
    entry->length = header.length;
    entry->data = m_buffer + sizeof header;
    return true;
}

void TFTPRequestQueue::removeFront()
{
    if (m_fill == 0)
        return;
    Header header;
    std::memcpy(&header, m_buffer, sizeof header);
    const u32 consumed = static_cast<u32>(sizeof header) + header.length;
    std::memmove(m_buffer, m_buffer + consumed, m_fill - consumed);
    m_fill -= consumed;
}
