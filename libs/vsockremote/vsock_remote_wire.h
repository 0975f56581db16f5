#pragma once
// The "VSOK" frame of the remote-socket protocol, before stream framing:
//   "VSOK", u32 parameter-area length, u32 sequence number, category, group, command,
//   parameter count, then the parameters (u16 length, u16 type 1, value, zero filler to 4).
// All numbers big-endian. Every read of a received frame goes through the checks here.
#include "KLIB/ktypes.h"

const u32 VSOCK_REMOTE_HEADER_SIZE = 16;
const u32 VSOCK_REMOTE_MAX_PARAM_AREA = 4096;
const u32 VSOCK_REMOTE_MAX_FRAME = VSOCK_REMOTE_HEADER_SIZE + VSOCK_REMOTE_MAX_PARAM_AREA;
const u32 VSOCK_REMOTE_MAX_PARAMS = 10; // a receiver accepts no more
const u16 VSOCK_REMOTE_PARAM_TYPE = 1;

// Category byte: a request's category (1, 2 or 4), plus one of these in answers.
const u8 VSOCK_REMOTE_CAT_ACK = 0x40;
const u8 VSOCK_REMOTE_CAT_RESPONSE = 0x80;
const u8 VSOCK_REMOTE_CAT_KIND_MASK = 0xC0;

struct T_VSOCK_REMOTE_HEADER {
    u32 length; // of the parameter area
    u32 sequence;
    u8 category;
    u8 group;
    u8 command;
    u8 paramCount;
};

// One parameter of a received frame; `value` points into the frame.
struct T_VSOCK_REMOTE_PARAM {
    u16 length;
    u16 type;
    const u8* value;
};

void vsock_remoteWriteHeader(u8* out, const T_VSOCK_REMOTE_HEADER* header);

// Reads the header of a decoded frame: false when it is shorter than a header, lacks the
// magic, or its length field is not the decoded length less the header or exceeds the area.
[[nodiscard]] bool vsock_remoteReadHeader(const u8* frame, u32 length, T_VSOCK_REMOTE_HEADER* header);

// Walks the parameter area of a decoded frame. True when the header is valid, the parameters
// fill the area exactly (each header and value, rounded up to 4, inside the area) and their
// number matches the header's count and is at most VSOCK_REMOTE_MAX_PARAMS. Up to that many
// parameters are listed into `params` when it is given.
[[nodiscard]] bool vsock_remoteListParams(const u8* frame, u32 length, T_VSOCK_REMOTE_PARAM* params, u32* count);

// Appends one parameter to an area of `*areaLength` bytes: a number (1, 2 or 4 bytes, written
// big-endian) or raw bytes. 0, 0xFACE0001 (bad number size or NULL value), 0xFACE0004 (the
// area would exceed VSOCK_REMOTE_MAX_PARAM_AREA counting the 4-byte parameter header).
[[nodiscard]] s32 vsock_remoteAppendParam(u8* area, u32* areaLength, const void* value, u32 length, bool number);

// A parameter holding a 4-byte number; false for any other length.
[[nodiscard]] bool vsock_remoteParamU32(const T_VSOCK_REMOTE_PARAM& param, u32* value);
[[nodiscard]] inline bool vsock_remoteParamS32(const T_VSOCK_REMOTE_PARAM& param, s32* value)
{
    u32 v = 0;
    if (!vsock_remoteParamU32(param, &v))
        return false;
    *value = static_cast<s32>(v);
    return true;
}
