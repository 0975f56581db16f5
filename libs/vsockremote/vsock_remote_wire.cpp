// "VSOK" frame header and parameter area.
#include "vsockremote/vsock_remote_wire.h"

#include "KLIB/kbytes.h"
#include "vsock/vsock_types.h"

#include <cstring>

namespace {

// Writes and checks frames in the byte layout both ends of the link share. A sender builds the
// parameter area with vsock_remoteAppendParam and puts a header with the final length and count in
// front. A receiver calls vsock_remoteListParams, which checks the header through
// vsock_remoteReadHeader before it walks the area. The listed parameters point into the frame, so
// the frame must outlive them.
const u8 kMagic[4] = {'V', 'S', 'O', 'K'};

u32 roundUp4(u32 n)
{
    // Adding 3 and clearing the low two bits gives 5 -> 8, 8 -> 8 and 0 -> 0.
    return (n + 3u) & ~3u;
}

} // namespace

void vsock_remoteWriteHeader(u8* out, const T_VSOCK_REMOTE_HEADER* header)
{
    // The magic, two 4-byte numbers and four single bytes fill exactly 16 bytes, so `out` needs
    // room for that many.
    KLIB::ByteWriter writer(out, VSOCK_REMOTE_HEADER_SIZE);
    writer.writeBytes(kMagic, sizeof kMagic);
    writer.writeU32BE(header->length);
    writer.writeU32BE(header->sequence);
    writer.writeU8(header->category);
    writer.writeU8(header->group);
    writer.writeU8(header->command);
    writer.writeU8(header->paramCount);
}

bool vsock_remoteReadHeader(const u8* frame, u32 length, T_VSOCK_REMOTE_HEADER* header)
{
    if (frame == nullptr || header == nullptr)
        return false;
    KLIB::ByteReader reader(frame, length);
    const u8* magic = reader.take(sizeof kMagic);
    if (magic == nullptr || std::memcmp(magic, kMagic, sizeof kMagic) != 0)
        return false;
    T_VSOCK_REMOTE_HEADER read;
    read.length = reader.readU32BE();
    read.sequence = reader.readU32BE();
    read.category = reader.readU8();
    read.group = reader.readU8();
    read.command = reader.readU8();
    read.paramCount = reader.readU8();
    if (reader.failed())
        return false;
    *header = read;
    // After 16 header bytes, a 28-byte frame must state a length of 12. The header is already
    // copied out when this test fails, so callers must go by the result.
    return header->length == reader.remaining() && header->length <= VSOCK_REMOTE_MAX_PARAM_AREA;
}

bool vsock_remoteListParams(const u8* frame, u32 length, T_VSOCK_REMOTE_PARAM* params, u32* count)
{
    T_VSOCK_REMOTE_HEADER header;
    if (count != nullptr)
        *count = 0;
    if (!vsock_remoteReadHeader(frame, length, &header) || header.paramCount > VSOCK_REMOTE_MAX_PARAMS)
        return false;
    KLIB::ByteReader area(frame + VSOCK_REMOTE_HEADER_SIZE, header.length);
    u32 found = 0;
    while (area.remaining() >= 4) {
        const u16 valueLength = area.readU16BE();
        const u16 type = area.readU16BE();
        const u8* value = area.current();
        // A 5-byte value moves the walk on by 8 bytes after its header. The limit is tested before
        // the entry is stored, so an eleventh parameter cannot be written past the list.
        if (!area.skip(roundUp4(valueLength)) || found == VSOCK_REMOTE_MAX_PARAMS)
            return false;
        if (params != nullptr)
            params[found] = T_VSOCK_REMOTE_PARAM{valueLength, type, value};
        ++found;
    }
    if (!area.atEnd() || found != header.paramCount)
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
    // The sum is made in 64 bits so that a huge length cannot wrap. Padding needs no extra test,
    // since areas grow in steps of 4 and 4096 is a multiple of 4: at 4080, 12 more bytes fit and
    // 13 do not.
    if (u64{*areaLength} + 4 + length > VSOCK_REMOTE_MAX_PARAM_AREA)
        return VSOCK_E_NORES;
    const u32 padded = roundUp4(length);
    KLIB::ByteWriter out(area + *areaLength, 4 + padded);
    out.writeU16BE(static_cast<u16>(length));
    out.writeU16BE(VSOCK_REMOTE_PARAM_TYPE);
    // Numbers are read in host order and written big-endian: a 2-byte 5 becomes 00 02 00 01 00 05
    // 00 00, filler included.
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
        if (length == 1)
            out.writeU8(static_cast<u8>(v));
        else if (length == 2)
            out.writeU16BE(static_cast<u16>(v));
        else
            out.writeU32BE(v);
    } else {
        out.writeBytes(value, length);
    }
    out.writeZeros(padded - length);
    *areaLength += 4 + padded;
    return 0;
}

bool vsock_remoteParamU32(const T_VSOCK_REMOTE_PARAM& param, u32* value)
{
    if (param.length != 4 || param.value == nullptr)
        return false;
    *value = KLIB::ByteReader(param.value, param.length).readU32BE();
    return true;
}
