#include "workgroup/WorkgroupByteOrder.h"

#include <cstring>

namespace {

void storeBigEndian(u64 value, unsigned char* out, int count)
{
    for (int i = count - 1; i >= 0; --i) {
        out[i] = static_cast<unsigned char>(value & 0xFF);
        value >>= 8;
    }
}

} // namespace

unsigned char* htonsToBuf(u16 value, u16* out)
{
    auto* bytes = reinterpret_cast<unsigned char*>(out);
    storeBigEndian(value, bytes, 2);
    return bytes;
}

unsigned char* htonlToBuf(u32 value, u32* out)
{
    auto* bytes = reinterpret_cast<unsigned char*>(out);
    storeBigEndian(value, bytes, 4);
    return bytes;
}

u64 charToUint64(const unsigned char* bytes)
{
    u64 value = 0;
    for (int i = 0; i < 8; ++i)
        value = (value << 8) | bytes[i];
    return value;
}

bool uint64ToChar(u64 value, unsigned char* out)
{
    if (out == nullptr)
        return false;
    storeBigEndian(value, out, 8);
    return true;
}
