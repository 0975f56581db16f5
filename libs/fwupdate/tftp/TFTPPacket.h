#pragma once
// The packets of the module-firmware TFTP server: read requests and ACKs in, DATA and ERROR out,
// as the transfer engine (fwupdate/tftpengine) reads and writes them under this server's rules.
#include "fwupdate/tftp/TFTPTypes.h"

namespace TFTP {
const u32 DATA_BLOCK_SIZE = 512;
const u32 DATA_HEADER_SIZE = 4;
const u32 PACKET_SIZE = DATA_HEADER_SIZE + DATA_BLOCK_SIZE;
const u32 ERROR_PACKET_MAX = 13;
const u32 REQUEST_NAME_LIMIT = 256; // characters of a requested name that are kept
const u32 REQUEST_MODE_LIMIT = 32;  // characters of a mode text that are kept

const s32 REQUEST_OK = 0;
const s32 REQUEST_MODE_CUT = 5; // the mode text was longer than REQUEST_MODE_LIMIT
const s32 REQUEST_E_MALFORMED = static_cast<s32>(0x80000000u);

struct Request {
    OPE kind;
    FILEMODE mode;
    char name[REQUEST_NAME_LIMIT + 1]; // terminated; empty for kinds other than read and write
    bool nameCut;                      // the name was longer than REQUEST_NAME_LIMIT
};

// Reads one datagram as a request: 0x00, opcode, name, 0x00, mode, 0x00, then anything (the
// options clients append) which belongs to the same request and is skipped. Opcodes other than
// 1 and 2 give kind OPE_OTHER without looking further. Names beyond REQUEST_NAME_LIMIT (marked
// nameCut) and modes beyond REQUEST_MODE_LIMIT characters are cut. REQUEST_E_MALFORMED for an empty datagram, a
// first byte other than 0, or a name or mode that is not terminated inside the datagram.
[[nodiscard]] s32 parseRequest(const u8* datagram, u32 length, Request* out);

// True when a requested name stays inside the served folder: not empty, not absolute, no ".."
// component, no backslash, no control byte.
bool isServableName(const char* name);

// The path a requested name is served from: the folder followed directly by the name. False, and
// nothing served, for a name that may not be served or a path longer than pathSize - 1.
[[nodiscard]] bool servedPath(const char* folder, const char* name, char* path, u32 pathSize);

// True for exactly 4 bytes 0x00 0x04 and a block number.
[[nodiscard]] bool parseAck(const u8* datagram, u32 length, u16* block);

// Writes 0x00 0x03 and the block number (big-endian) at the front of a DATA packet.
void writeDataHeader(u8* packet, u16 block);

// The ERROR code of a transfer error; 0 for errors that send none (and the time-out's own).
u16 errorCode(ERR error);

// Writes the ERROR packet for a transfer error into packet (ERROR_PACKET_MAX bytes) and returns
// its length; 0 for errors that send none.
[[nodiscard]] u32 buildErrorPacket(ERR error, u8* packet);
} // namespace TFTP
