/*
 * Builds a heartbeat datagram in memory with fixed, recognisable values, so a decoder test can
 * tell which field was read from where. putBig() writes the numeric fields high byte first, and
 * heartbeatBytes() places them at fixed offsets before appending the lists. The length is 160
 * bytes plus 12 per session: two remote and one monitor give 196.
 */
#pragma once
// Heartbeat datagrams laid out field by field, for the decoder and receiver tests.
#include "KLIB/ktypes.h"

#include <string>
#include <vector>

namespace wgtest {

// Fills from the last byte backwards, growing the vector when the field runs past its end: 49999
// in two bytes becomes C3 4F.
inline void putBig(std::vector<u8>& bytes, size_t offset, u64 value, int size)
{
    if (bytes.size() < offset + static_cast<size_t>(size))
        bytes.resize(offset + static_cast<size_t>(size));
    for (int i = size - 1; i >= 0; --i) {
        bytes[offset + static_cast<size_t>(i)] = static_cast<u8>(value & 0xFF);
        value >>= 8;
    }
}

struct SessionEntry {
    u16 status;
    u16 info;
    u64 peer;
};

// The fixed part (156 bytes) with every field set, the name and nickname as given (cut to their
// fields, unterminated when they fill them), then the two session lists.
inline std::vector<u8> heartbeatBytes(const std::string& name, const std::u16string& nickname,
                                      const std::vector<SessionEntry>& remote = {},
                                      const std::vector<SessionEntry>& monitor = {})
{
    std::vector<u8> bytes(156, 0);
    const char magic[] = "SWMP";
    for (int i = 0; i < 4; ++i)
        bytes[static_cast<size_t>(i)] = static_cast<u8>(magic[i]);
    putBig(bytes, 20, 82, 2);
    putBig(bytes, 24, 0x0102, 2);
    putBig(bytes, 26, 0xA1A2, 2);
    putBig(bytes, 28, 0xB1B2B3B4, 4);
    putBig(bytes, 36, 0x0211223344551234ull, 8);
    putBig(bytes, 44, 0x0000AABBCCDDEEFFull, 8);
    for (size_t i = 0; i < name.size() && i < 16; ++i)
        bytes[52 + i] = static_cast<u8>(name[i]);
    for (size_t i = 0; i < nickname.size() && i < 32; ++i) {
        // Low byte first, unlike the numbers: 'A' is stored as 41 00.
        bytes[68 + 2 * i] = static_cast<u8>(nickname[i] & 0xFF);
        bytes[69 + 2 * i] = static_cast<u8>(nickname[i] >> 8);
    }
    putBig(bytes, 132, 0x8003, 2);
    putBig(bytes, 134, 49999, 2);
    putBig(bytes, 136, 0xC1C2, 2);
    bytes[138] = 0xD1;
    putBig(bytes, 140, 0xE1E2, 2);
    putBig(bytes, 144, 0x1122334455667788ull, 8);
    // One byte holds the count, so a list can have at most 255 entries before it wraps.
    bytes[152] = static_cast<u8>(remote.size());
    size_t at = 156;
    for (const SessionEntry& entry : remote) {
        putBig(bytes, at, entry.status, 2);
        putBig(bytes, at + 2, entry.info, 2);
        putBig(bytes, at + 4, entry.peer, 8);
        at += 12;
    }
    // The monitor count follows the last remote entry, so its offset moves: 156 with no remote
    // sessions, 180 with two. Three zero bytes pad it to four.
    putBig(bytes, at, monitor.size(), 1);
    putBig(bytes, at + 1, 0, 3);
    at += 4;
    for (const SessionEntry& entry : monitor) {
        putBig(bytes, at, entry.status, 2);
        putBig(bytes, at + 2, entry.info, 2);
        putBig(bytes, at + 4, entry.peer, 8);
        at += 12;
    }
    return bytes;
}

} // namespace wgtest
