#pragma once
// One decoded workgroup heartbeat, and its decoder.
//
// A heartbeat is a UDP datagram that a workgroup member sends to ff02::1 port 50000. Integers are
// big-endian, the nickname's UTF-16 code units little-endian. Offsets from the first byte:
//   0 "SWMP"; 4..19 frame and message header (not read); 20 modelCode u16; 24 protocolVersion u16;
//   26 auxWord1 u16; 28 auxLong u32; 36 deviceId u64 (upper 48 bits the MAC); 44 workgroupId u64;
//   52 asciiName 16 bytes up to the first zero; 68 nickname 32 units up to the first zero unit;
//   132 status u16; 134 tcpPort u16; 136 auxWord2 u16; 138 auxByte u8; 140 auxWord3 u16;
//   144 auxId u64; 152 N1 u8; 156 N1 remote-control entries of 12 bytes; then N2 u8, 3 reserved
//   bytes and N2 monitor entries. An entry: sessionStatus u16, sessionInfo u16, peerId u64.
// A field past the end of a short datagram reads as zero (a text as what is there); session
// entries are taken only while they lie wholly inside the datagram.
#include "KLIB/ktypes.h"

#include <QString>

#include <memory>
#include <vector>

inline constexpr char WORKGROUP_MANAGEMENT_PACKET_LABEL[] = "SWMP";

struct HeartbeatData {
    struct _ActiveRCSInfo {
        u16 sessionStatus = 0;
        u16 sessionInfo = 0;
        u64 peerId = 0;
    };

    u16 modelCode = 0;
    u16 protocolVersion = 0;
    u16 auxWord1 = 0;
    u32 auxLong = 0;
    u64 macAddress = 0; // deviceId >> 16
    u64 deviceId = 0;
    u64 workgroupId = 0;
    u16 status = 0;
    u16 tcpPort = 0;
    u16 auxWord2 = 0;
    u8 auxByte = 0;
    u16 auxWord3 = 0;
    u64 auxId = 0;
    QString asciiName;
    QString nickname;
    QString sourceAddress; // eight groups of four lower-case hex digits; empty without a sender
    std::vector<std::unique_ptr<_ActiveRCSInfo>> activeRemoteSessions;
    std::vector<std::unique_ptr<_ActiveRCSInfo>> activeMonitorSessions;
    u32 scopeId = 0;
};

// Decodes one datagram (its magic already tested). sender: the 16-byte IPv6 source or null.
void decodeHeartbeat(const u8* data, size_t length, const u8* sender, u32 scopeId, HeartbeatData& out);

// An IPv6 address as eight groups of four lower-case hex digits joined by ":".
QString fullAddressText(const u8* address);
