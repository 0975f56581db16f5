// "VSOK" frame header and parameter area.
#include "vsockremote/vsock_remote_wire.h"

#include "vsock/vsock_types.h"

#include <cstring>

namespace {

const u8 kMagic[4] = {'V', 'S', 'O', 'K'};

u32 roundUp4(u32 n)
{
    return (n + 3u) & ~3u;
}

} // namespace

void vsock_remoteWriteHeader(u8* out, const T_VSOCK_REMOTE_HEADER* header)
{
    std::memcpy(out, kMagic, 4);
    vsock_remotePutU32(out + 4, header->length);
    vsock_remotePutU32(out + 8, header->sequence);
    out[12] = header->category;
    out[13] = header->group;
    out[14] = header->command;
    out[15] = header->paramCount;
}

bool vsock_remoteReadHeader(const u8* frame, u32 length, T_VSOCK_REMOTE_HEADER* header)
{
    if (frame == nullptr || header == nullptr || length < VSOCK_REMOTE_HEADER_SIZE)
        return false;
    if (std::memcmp(frame, kMagic, 4) != 0)
        return false;
    header->length = vsock_remoteGetU32(frame + 4);
    header->sequence = vsock_remoteGetU32(frame + 8);
    header->category = frame[12];
    header->group = frame[13];
    header->command = frame[14];
    header->paramCount = frame[15];
    return header->length == length - VSOCK_REMOTE_HEADER_SIZE && header->length <= VSOCK_REMOTE_MAX_PARAM_AREA;
}

bool vsock_remoteListParams(const u8* frame, u32 length, T_VSOCK_REMOTE_PARAM* params, u32* count)
{
    T_VSOCK_REMOTE_HEADER header;
    if (count != nullptr)
        *count = 0;
    if (!vsock_remoteReadHeader(frame, length, &header) || header.paramCount > VSOCK_REMOTE_MAX_PARAMS)
        return false;
    const u8* area = frame + VSOCK_REMOTE_HEADER_SIZE;
    const u32 areaLength = header.length;
    u32 position = 0;
    u32 found = 0;
    while (position + 4 <= areaLength) {
        const u16 valueLength = static_cast<u16>((area[position] << 8) | area[position + 1]);
        const u16 type = static_cast<u16>((area[position + 2] << 8) | area[position + 3]);
        const u32 next = position + 4 + roundUp4(valueLength);
        if (next > areaLength || found == VSOCK_REMOTE_MAX_PARAMS)
            return false;
        if (params != nullptr)
            params[found] = T_VSOCK_REMOTE_PARAM{valueLength, type, area + position + 4};
        ++found;
        position = next;
    }
    if (position != areaLength || found != header.paramCount)
        return false;
    if (count != nullptr)
        *count = found;
    return true;
}

s32 vsock_remoteAppendParam(u8* area, u32* areaLength, const void* value, u32 length, bool number)
{
    if (area == nullptr || areaLength == nullptr || (value == nullptr && length != 0))
        return VSOCK_E_PARAM;
    if (number && length != 1 && length != 2 && length != 4)
        return VSOCK_E_PARAM;
    if (u64{*areaLength} + 4 + length > VSOCK_REMOTE_MAX_PARAM_AREA)
        return VSOCK_E_NORES;
    u8* out = area + *areaLength;
    out[0] = static_cast<u8>(length >> 8);
    out[1] = static_cast<u8>(length);
    out[2] = 0;
    out[3] = VSOCK_REMOTE_PARAM_TYPE;
    const u32 padded = roundUp4(length);
    std::memset(out + 4, 0, padded);
    if (number) {
        u32 v = 0;
        if (length == 1) {
            v = *static_cast<const u8*>(value);
        } else if (length == 2) {
            u16 h = 0;
            std::memcpy(&h, value, 2);
            v = h;
        } else {
            std::memcpy(&v, value, 4);
        }
        for (u32 i = 0; i < length; ++i)
            out[4 + i] = static_cast<u8>(v >> (8 * (length - 1 - i)));
    } else if (length != 0) {
        std::memcpy(out + 4, value, length);
    }
    *areaLength += 4 + padded;
    return 0;
}

bool vsock_remoteParamU32(const T_VSOCK_REMOTE_PARAM& param, u32* value)
{
    if (param.length != 4 || param.value == nullptr)
        return false;
    *value = vsock_remoteGetU32(param.value);
    return true;
}
