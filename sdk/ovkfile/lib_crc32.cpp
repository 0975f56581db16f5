/*
 * Computes a CRC-32 over data that may come in chunks: take the initial register, pass it through
 * each update in data order, then finalize once.
 */
#include "ovkfile/lib_crc32.h"

#include <zlib.h>

uint32_t lib_crc32_init()
{
    return 0xFFFFFFFFu;
}

uint32_t lib_crc32_large_update(uint32_t crc, const void* data, size_t length)
{
    // zlib's CRC-32 is the same; it takes and gives the register complemented.
    if (length == 0)
        return crc;
    return ~static_cast<uint32_t>(crc32_z(~crc & 0xFFFFFFFFu, static_cast<const Bytef*>(data), length));
}

uint32_t lib_crc32_finalize(uint32_t crc)
{
    return crc ^ 0xFFFFFFFFu;
}

uint32_t lib_crc32_large_reflect(uint32_t value, unsigned n)
{
    if (n <= 1)
        return value & 1;
    if (n > 32)
        n = 32;
    uint32_t reflected = 0;
    // Bit i moves to bit n - 1 - i: 0b0011 with n 4 becomes 0b1100.
    for (unsigned i = 0; i < n; ++i) {
        if (value & (1u << i))
            reflected |= 1u << (n - 1 - i);
    }
    return reflected;
}
