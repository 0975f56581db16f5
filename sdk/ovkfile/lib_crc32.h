#pragma once
// CRC-32 of ISO-HDLC (zlib's and Ethernet's): reflected polynomial 0xEDB88320, initial value and
// final XOR 0xFFFFFFFF, computed by zlib. "123456789" gives 0xCBF43926.
#include <cstddef>
#include <cstdint>

uint32_t lib_crc32_init();
uint32_t lib_crc32_large_update(uint32_t crc, const void* data, size_t length);
uint32_t lib_crc32_finalize(uint32_t crc);
// The low n bits of value in reverse order (value & 1 for n of 0 or 1).
uint32_t lib_crc32_large_reflect(uint32_t value, unsigned n);
