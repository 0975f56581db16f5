#pragma once
// The workgroup session messages: one per transport frame, integers big-endian.
//   0 "SWMP"; 4 packet length u32 (12 + message length + padding); 8 reserved u32;
//   12 message length u32 (8 + payload length); 16 class u8; 17 command u8; 18 reserved u16;
//   20 payload; then 0 to 3 zero bytes after a variable-length text so that text and padding
//   are a multiple of 4 (counted in the packet length only).
// Nicknames travel as UTF-16 code units, low byte first; set-up and version texts as Latin-1.
// A reply status is a u16 whose bit 15 marks failure.
#include "KLIB/ktypes.h"

#include <QByteArray>
#include <QString>

#include <vector>

class ModelInfoList;

namespace WorkgroupMessages {

using Frame = std::vector<unsigned char>;

// Classes and commands of the messages this host sends and acts on.
enum : u8 {
    kClassSession = 1,
    kClassIdentify = 2,
    kClassFirmware = 3,
    kClassMonitor = 16,
};

Frame keepAlive(u64 workgroupId);
Frame managementSessionConnectReq(u64 ownWorkgroupId, u16 operationVersion, u16 deviceRole);
Frame managementSessionDisconnectReq(u64 workgroupId);
Frame interruptSessionConnectReq(u64 ownWorkgroupId);
Frame interruptSessionDisconnectReq(u64 ownWorkgroupId);
// messageClass 1 (remote control) or 16 (monitor).
Frame sessionAcceptReq(u8 messageClass, u64 id1, u64 id2, u16 number1, u8 byteValue, u16 number2);
Frame sessionStartReq(u8 messageClass, u64 id1, u64 id2, const u8* address16, u16 number1, u16 number2, u16 number3);
Frame sessionCloseReq(u8 messageClass, u64 id, u16 number);
Frame workgroupIdWriteReq(u64 workgroupId);
Frame nicknameWriteReq(u64 id, const QString& nickname);
Frame identifyReq(u64 ownWorkgroupId, u16 number);
Frame firmUpdateReq(u64 ownWorkgroupId, const u8* hostAddress16, u16 tftpPort, const QByteArray& fileName);
Frame firmUpdateCancelReq(u64 ownWorkgroupId);
// Command 6 (version request) when versionRequest, else 4.
Frame hardwareSetupReq(u64 ownWorkgroupId, const QByteArray& latin1Text, bool versionRequest);
// The firmware version request's XML for a model code; name and model text empty without a
// catalogue entry.
QByteArray firmVersionText(ModelInfoList* catalogue, u16 modelCode);

inline bool isProtocolNoError(u16 status)
{
    return (status & 0x8000) == 0;
}

// A received message with the fields its class and command carry.
struct Reply {
    u8 messageClass = 0;
    u8 command = 0;
    u16 status = 0; // or the firmware update reply
    u64 id = 0;     // device id, or the standby cancel's id
    u8 infoA = 0, infoB = 0, progress = 0, infoC = 0;
    u32 errorFlags = 0;
    QByteArray text; // up to the first zero byte
};

enum class ReplyKind {
    NotSession, // null, shorter than 5 bytes or not "SWMP": not for the session at all
    Ignored,    // a session frame this host does not act on, or too short for its fields
    Known,
};

// Reads one frame (header included).
ReplyKind decodeReply(const unsigned char* frame, size_t length, Reply& out);

} // namespace WorkgroupMessages
