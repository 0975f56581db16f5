/*
 * Wraps the standard memory functions with argument checks and status codes, and reverses byte
 * order in place. The swap functions share one test for permitted element sizes and report bad
 * arguments as KLIB_E_ARGUMENT, while the others use KLIB_E_PARAM.
 */
#include "KLIB/klib_memory.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

u32 klib_memset(void* buf, int byte, u32 n)
{
    if (buf == nullptr || n == 0)
        return KLIB_E_PARAM;
    std::memset(buf, byte & 0xFF, n);
    return KLIB_OK;
}

// n counts bytes, not words: n = 16 writes four words.
u32 klib_memsetlong(u32* buf, u32 value, int n)
{
    if (buf == nullptr || n <= 0 || n % 4 != 0 || reinterpret_cast<std::uintptr_t>(buf) % 4 != 0)
        return KLIB_E_PARAM;
    std::fill(buf, buf + n / 4, value);
    return KLIB_OK;
}

u32 klib_memncpy(void* dst, const void* src, u32 n)
{
    if (dst == nullptr || src == nullptr)
        return KLIB_E_PARAM;
    // Overlapping ranges copy as if through a temporary.
    std::memmove(dst, src, n);
    return KLIB_OK;
}

u32 klib_memncmp(const void* a, const void* b, u32 n)
{
    if (a == nullptr || b == nullptr)
        return KLIB_E_PARAM;
    const int order = n == 0 ? 0 : std::memcmp(a, b, n);
    if (order == 0)
        return 0;
    // 2 stands for "smaller" because the unsigned result has no -1; it shares its range with the
    // status codes, so test it as an order.
    return order > 0 ? 1 : 2;
}

namespace {

bool isSwappableSize(u32 size)
{
    return size == 1 || size == 2 || size == 4 || size == 8;
}

} // namespace

u32 klib_swapEndian(void* buf, u16 size)
{
    if (buf == nullptr || !isSwappableSize(size))
        return KLIB_E_ARGUMENT;
    u8* bytes = static_cast<u8*>(buf);
    std::reverse(bytes, bytes + size);
    return KLIB_OK;
}

u32 klib_swapEndianArray(void* buf, u32 byteCount, u32 elementSize)
{
    if (buf == nullptr || !isSwappableSize(elementSize))
        return KLIB_E_ARGUMENT;
    u8* bytes = static_cast<u8*>(buf);
    // The 64-bit offset cannot wrap when byteCount is near the 32-bit limit. With 10 bytes and
    // element size 4 the groups are 4, 4 and 2 bytes.
    for (u64 offset = 0; offset < byteCount; offset += elementSize) {
        const u64 group = std::min<u64>(elementSize, byteCount - offset);
        std::reverse(bytes + offset, bytes + offset + group);
    }
    return KLIB_OK;
}
