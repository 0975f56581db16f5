#pragma once
// Ksdp announcement packets (numbers big-endian):
//   "KSDP", u16 length of the rest (27 + n + m), u8 flags, u8 family byte, 16 address bytes,
//   6 MAC bytes, u8 n, n name bytes, u16 m, m payload bytes.
// Pure functions, so that the format can be tested and fuzzed without sockets.
#include "ksdp/ksdp.h"

const u32 KSDP_PACKET_HEADER = 6;  // magic and length field
const u32 KSDP_PACKET_MIN = 34;    // the smallest datagram a receiver accepts
const u32 KSDP_PACKET_MAX = 1312;  // 33 + 255 + 1024
const u32 KSDP_BUILD_LIMIT = 1480; // longest length field a builder writes
const u8 KSDP_FLAGS_ACTIVE = 0x00;
const u8 KSDP_FLAGS_PASSIVE = 0x80;

// What a line announces.
struct KsdpAnnouncement {
    u8 flags;
    u8 family; // 6: 16 address bytes, else the first 4
    netc_addr address;
    u8 macAddress[6];
    u8 nameLength;
    const u8* name; // NULL with nameLength 0
    u16 payloadLength;
    const u8* payload; // NULL with payloadLength 0
};

// Builds the packet for an announcement into packet (at least KSDP_PACKET_MAX bytes) and returns
// its length; 0 (nothing built) when the length field would exceed KSDP_BUILD_LIMIT.
[[nodiscard]] u32 convertShareHostInfo2Packet(const KsdpAnnouncement& announcement, u8* packet, u32 capacity);

// Reads one datagram as a packet into host (every field of which it sets; the local and sender
// addresses are the caller's). Accepts 34 to 1312 bytes whose length field equals the datagram
// length minus 6, whose fields lie inside the datagram and whose payload is at most 1024 bytes;
// bytes after the payload are ignored and the magic is not compared. KSDP_OK or KSDP_E_MALFORMED.
[[nodiscard]] s32 ksdp_parsePacket(const u8* datagram, u32 length, _KSDP_HOST_INFO* host);
