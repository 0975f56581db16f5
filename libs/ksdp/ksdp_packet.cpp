#include "ksdp/ksdp_packet.h"

#include <cstring>

namespace {
// Reads a datagram front to back; every read checks the remaining length first, and a failed read
// leaves the cursor failed for good.
class ByteCursor {
public:
    ByteCursor(const u8* data, u32 length) : m_data(data), m_length(length), m_offset(0), m_ok(true) {}

    bool ok() const { return m_ok; }

    u8 u8At()
    {
        const u8* p = take(1);
        return p != nullptr ? p[0] : 0;
    }

    u16 u16BigEndian()
    {
        const u8* p = take(2);
        return p != nullptr ? static_cast<u16>((p[0] << 8) | p[1]) : 0;
    }

    void bytes(void* out, u32 count)
    {
        const u8* p = take(count);
        if (p != nullptr && count != 0)
            std::memcpy(out, p, count);
    }

private:
    const u8* take(u32 count)
    {
        if (!m_ok || count > m_length - m_offset) {
            m_ok = false;
            return nullptr;
        }
        const u8* p = m_data + m_offset;
        m_offset += count;
        return p;
    }

    const u8* m_data;
    u32 m_length;
    u32 m_offset;
    bool m_ok;
};

void putU16BigEndian(u8* p, u32 value)
{
    p[0] = static_cast<u8>(value >> 8);
    p[1] = static_cast<u8>(value);
}
} // namespace

u32 convertShareHostInfo2Packet(const KsdpAnnouncement& announcement, u8* packet, u32 capacity)
{
    const u32 n = announcement.name != nullptr ? announcement.nameLength : 0;
    const u32 m = announcement.payload != nullptr ? announcement.payloadLength : 0;
    const u32 length = 27 + n + m;
    if (packet == nullptr || length > KSDP_BUILD_LIMIT || length + KSDP_PACKET_HEADER > capacity)
        return 0;
    std::memset(packet, 0, length + KSDP_PACKET_HEADER);
    std::memcpy(packet, "KSDP", 4);
    putU16BigEndian(packet + 4, length);
    packet[6] = announcement.flags;
    packet[7] = announcement.family;
    std::memcpy(packet + 8, announcement.address.addr, announcement.family == 6 ? 16 : 4);
    std::memcpy(packet + 24, announcement.macAddress, 6);
    packet[30] = static_cast<u8>(n);
    if (n != 0)
        std::memcpy(packet + 31, announcement.name, n);
    putU16BigEndian(packet + 31 + n, m);
    if (m != 0)
        std::memcpy(packet + 33 + n, announcement.payload, m);
    return length + KSDP_PACKET_HEADER;
}

s32 ksdp_parsePacket(const u8* datagram, u32 length, _KSDP_HOST_INFO* host)
{
    if (datagram == nullptr || host == nullptr || length < KSDP_PACKET_MIN || length > KSDP_PACKET_MAX)
        return KSDP_E_MALFORMED;
    _KSDP_HOST_INFO parsed;
    std::memset(&parsed, 0, sizeof parsed);
    ByteCursor cursor(datagram, length);
    cursor.bytes(parsed.magic, 4);
    if (cursor.u16BigEndian() != length - KSDP_PACKET_HEADER)
        return KSDP_E_MALFORMED;
    parsed.flags = cursor.u8At();
    parsed.family = cursor.u8At();
    u8 address[16];
    cursor.bytes(address, 16);
    parsed.address.family = parsed.family == 6 ? NETC_AF_INET6 : NETC_AF_INET;
    std::memcpy(parsed.address.addr, address, parsed.family == 6 ? 16 : 4);
    cursor.bytes(parsed.macAddress, 6);
    parsed.nameLength = cursor.u8At();
    cursor.bytes(parsed.name, parsed.nameLength);
    parsed.payloadLength = cursor.u16BigEndian();
    if (!cursor.ok() || parsed.payloadLength > KSDP_MAX_PAYLOAD)
        return KSDP_E_MALFORMED;
    cursor.bytes(parsed.payload, parsed.payloadLength);
    if (!cursor.ok())
        return KSDP_E_MALFORMED;
    parsed.localAddress = host->localAddress;
    parsed.senderAddress = host->senderAddress;
    std::memcpy(host, &parsed, sizeof parsed);
    return KSDP_OK;
}
