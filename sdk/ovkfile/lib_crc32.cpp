#include "ovkfile/lib_crc32.h"

#include <array>

namespace {

constexpr std::array<uint32_t, 256> makeTable()
{
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int bit = 0; bit < 8; ++bit)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    return table;
}

constexpr std::array<uint32_t, 256> crc_table = makeTable();

} // namespace

uint32_t lib_crc32_init()
{
    return 0xFFFFFFFFu;
}

uint32_t lib_crc32_large_update(uint32_t crc, const void* data, size_t length)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < length; ++i)
        crc = crc_table[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
    return crc;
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
    for (unsigned i = 0; i < n; ++i) {
        if (value & (1u << i))
            reflected |= 1u << (n - 1 - i);
    }
    return reflected;
}
