#pragma once
// Big-endian stores and loads of the workgroup messages.
#include "KLIB/ktypes.h"

// Stores value in network order at out; returns out as bytes.
unsigned char* htonsToBuf(u16 value, u16* out);
unsigned char* htonlToBuf(u32 value, u32* out);
// Reads 8 bytes as a big-endian number.
u64 charToUint64(const unsigned char* bytes);
// Writes value as 8 big-endian bytes; false (nothing written) when out is null.
[[nodiscard]] bool uint64ToChar(u64 value, unsigned char* out);
