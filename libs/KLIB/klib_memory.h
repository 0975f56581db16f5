#pragma once
// Bounded memory and byte-order functions.
#include "KLIB/klib_status.h"

// Fill and copy fail only for NULL: KLIB_E_PARAM.
u32 klib_memset(void* buf, int byte, u32 n);
// value into n / 4 words; buf and n must be multiples of 4.
u32 klib_memsetlong(u32* buf, u32 value, int n);
u32 klib_memncpy(void* dst, const void* src, u32 n);
// As unsigned bytes: 0 equal, 1 a greater, 2 a smaller.
[[nodiscard]] u32 klib_memncmp(const void* a, const void* b, u32 n);
// Reverses one value of 1, 2, 4 or 8 bytes in place, whatever the host order.
[[nodiscard]] u32 klib_swapEndian(void* buf, u16 size);
// Reverses each element-size group; a short trailing group is reversed within itself.
[[nodiscard]] u32 klib_swapEndianArray(void* buf, u32 byteCount, u32 elementSize);
