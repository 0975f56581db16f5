#pragma once
// Offset arithmetic over element arrays, bit arrays of dirty and import flags, byte-order
// swapping and odometer stepping of index vectors.
#include "KLIB/kbytes.h"
#include "MMS/mms_Types.h"

namespace MMS {

// Bit n of a flag array lives in byte n / 8 under bitSiftTable[n % 8]: most significant first.
extern const u8 bitSiftTable[8];

class CommonFunction {
public:
    static u32 offsetCalculation(const T_ADDR_INFO& info, u32 index);
    static u32 offsetCalculation(u32 a, u32 b, u32 c, u32 d); // a + b + c * d
    // Setting reports 0x100 always; clearing 0x100 when the bit was set, else 0. Null bits: 0.
    static u32 dirtyFlagController(void* bits, u32 bit, u8 set);
    // Sets or clears bits first .. first + count - 1; 0x100 (0 for null bits).
    static u32 dirtyFlagRengeController(void* bits, u32 first, u32 count, u8 set);
    static u32 isDirty(const void* bits, u32 bit);
    // 1 when any of bits first .. first + count - 1 is set.
    static u32 isAnyDirty(const void* bits, u32 first, u32 count);
    static u32 isBigEndian();
    // The byte order of an image: the host's, or the other one when the image is swapped.
    static KLIB::ByteOrder imageOrder(bool swapped);
    // Reverses 2, 4 or 8 bytes in place; other sizes are left alone. 0.
    static u32 swapEndian(void* p, u16 size);
    // Odometer step, last digit fastest: 0, 8 when every digit wrapped, MMS_ERR_ARGUMENT for a digit
    // whose max is below its min or null arguments, MMS_ERR_NO_NODE for a digit outside its range.
    [[nodiscard]] static u32 incrementVector(u32* vec, const u32* min, const u32* max, u32 count);
    [[nodiscard]] static u32 incrementDigit(u32* digit, u32 min, u32 max);
};

} // namespace MMS
