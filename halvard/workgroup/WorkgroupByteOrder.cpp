/*
 * Converts numbers to and from big-endian bytes through KLIB's reader and writer, so the result
 * does not depend on the host's byte order: 0x1234 is stored as 12 34.
 */
#include "workgroup/WorkgroupByteOrder.h"

#include "KLIB/kbytes.h"

unsigned char* htonsToBuf(u16 value, u16* out)
{
    auto* bytes = reinterpret_cast<unsigned char*>(out);
    KLIB::ByteWriter(bytes, sizeof *out).writeU16BE(value);
    return bytes;
}

unsigned char* htonlToBuf(u32 value, u32* out)
{
    auto* bytes = reinterpret_cast<unsigned char*>(out);
    KLIB::ByteWriter(bytes, sizeof *out).writeU32BE(value);
    return bytes;
}

u64 charToUint64(const unsigned char* bytes)
{
    return KLIB::ByteReader(bytes, sizeof(u64)).readU64BE();
}

bool uint64ToChar(u64 value, unsigned char* out)
{
    // out must have room for 8 bytes.
    if (out == nullptr)
        return false;
    return KLIB::ByteWriter(out, sizeof value).writeU64BE(value);
}
