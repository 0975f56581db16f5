/*
 * Turns a line's announcement into packet bytes and packet bytes back into a host record, with no
 * shared state. The builder works out the full length first and writes nothing unless the packet
 * fits. The parser fills a local record and copies it out only after every field was read, so a
 * refused datagram leaves the caller's record untouched.
 */
#include "ksdp/ksdp_packet.h"

#include "KLIB/kbytes.h"

#include <cstring>

u32 convertShareHostInfo2Packet(const KsdpAnnouncement& announcement, u8* packet, u32 capacity)
{
    const u32 n = announcement.name != nullptr ? announcement.nameLength : 0;
    const u32 m = announcement.payload != nullptr ? announcement.payloadLength : 0;
    // The length field leaves out the 6 header bytes: a name of 4 and a payload of 10 give 41, and
    // the function returns 47.
    const u32 length = 27 + n + m;
    if (packet == nullptr || length > KSDP_BUILD_LIMIT || length + KSDP_PACKET_HEADER > capacity)
        return 0;
    // Shorter addresses are padded with zeros to the fixed 16 bytes.
    u8 address[16] = {};
    std::memcpy(address, announcement.address.addr, announcement.family == 6 ? 16 : 4);
    KLIB::ByteWriter writer(packet, length + KSDP_PACKET_HEADER);
    writer.writeBytes("KSDP", 4);
    writer.writeU16BE(static_cast<u16>(length));
    writer.writeU8(announcement.flags);
    writer.writeU8(announcement.family);
    writer.writeBytes(address, sizeof address);
    writer.writeBytes(announcement.macAddress, 6);
    writer.writeU8(static_cast<u8>(n));
    writer.writeBytes(announcement.name, n);
    writer.writeU16BE(static_cast<u16>(m));
    writer.writeBytes(announcement.payload, m);
    return writer.failed() ? 0 : length + KSDP_PACKET_HEADER;
}

s32 ksdp_parsePacket(const u8* datagram, u32 length, _KSDP_HOST_INFO* host)
{
    if (datagram == nullptr || host == nullptr || length < KSDP_PACKET_MIN || length > KSDP_PACKET_MAX)
        return KSDP_E_MALFORMED;
    _KSDP_HOST_INFO parsed;
    std::memset(&parsed, 0, sizeof parsed);
    KLIB::ByteReader cursor(datagram, length);
    cursor.readBytes(parsed.magic, 4);
    if (cursor.readU16BE() != length - KSDP_PACKET_HEADER)
        return KSDP_E_MALFORMED;
    parsed.flags = cursor.readU8();
    parsed.family = cursor.readU8();
    u8 address[16];
    cursor.readBytes(address, 16);
    parsed.address.family = parsed.family == 6 ? NETC_AF_INET6 : NETC_AF_INET;
    std::memcpy(parsed.address.addr, address, parsed.family == 6 ? 16 : 4);
    cursor.readBytes(parsed.macAddress, 6);
    parsed.nameLength = cursor.readU8();
    cursor.readBytes(parsed.name, parsed.nameLength);
    parsed.payloadLength = cursor.readU16BE();
    // The payload length is checked before the read, which would otherwise overrun parsed.payload.
    if (!cursor.ok() || parsed.payloadLength > KSDP_MAX_PAYLOAD)
        return KSDP_E_MALFORMED;
    cursor.readBytes(parsed.payload, parsed.payloadLength);
    if (!cursor.ok())
        return KSDP_E_MALFORMED;
    parsed.localAddress = host->localAddress;
    parsed.senderAddress = host->senderAddress;
    std::memcpy(host, &parsed, sizeof parsed);
    return KSDP_OK;
}
