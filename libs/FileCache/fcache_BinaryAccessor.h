#pragma once
// Byte-level helpers over buffers: integers in either byte order, fixed-width text and binary
// fields, the one-byte XOR scramble of file blocks and 4-byte alignment. No state.
#include "KLIB/ktypes.h"

namespace FILECACHE {

class BinaryAccessor {
public:
    BinaryAccessor() = delete;

    // size is 1, 2 or 4; big selects big-endian order. The writers into a caller's field (setUInt,
    // setInt, setString, fillData and the scramblers) fail, with FCACHE_E_FAILURE, only for a null
    // or empty field or a width other than 1, 2 or 4: callers write fixed fields and need no result.
    static u32 getUInt(const u8* p, u32 size, bool big);
    static s32 getInt(const u8* p, u32 size, bool big);
    static u32 setUInt(u8* p, u32 size, u32 value, bool big);
    static u32 setInt(u8* p, u32 size, s32 value, bool big);

    [[nodiscard]] static u32 getString(char* dst, u32 dstSize, const u8* src, u32 srcLen);
    static u32 setString(u8* field, u32 width, const char* text);
    static bool isSameString(const u8* field, u32 width, const char* text);

    [[nodiscard]] static u32 getBinary(u8* dst, u32 dstSize, const u8* src, u32 srcLen);
    [[nodiscard]] static u32 setBinary(u8* dst, u32 dstSize, const u8* src, u32 srcLen);
    static bool isSameBinary(const u8* a, u32 aLen, const u8* b, u32 bLen);

    static u32 fillData(u8* p, u32 len, u8 value);
    static u32 scrambleData(void* p, u32 len, u8 mask);
    static u32 unscrambleData(void* p, u32 len, u8 mask);

    static u32 getPaddingSize(u32 n) { return (4u - n % 4u) % 4u; }
    static u32 getAlignedSize(u32 n) { return n + getPaddingSize(n); }
    // The aligned size without wrapping, for sizes read from outside.
    static u64 getAlignedSize64(u32 n) { return static_cast<u64>(n) + getPaddingSize(n); }
};

} // namespace FILECACHE
