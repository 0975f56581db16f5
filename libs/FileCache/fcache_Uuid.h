#pragma once
// The UUIDs of top blocks: 16 bytes in RFC 4122 byte order.
#include "KLIB/ktypes.h"

extern "C" {
// A new random (version 4) UUID: its first min(length, 16) bytes, zeros up to length; 0.
int file_getUuid(u8* dst, int length);
// Whether a and b hold the same UUID; a length other than 16 reads both as the nil UUID; 0.
int file_compareData(const u8* a, const u8* b, int length, bool* same);
}
