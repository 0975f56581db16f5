#pragma once
// Holds the library's line decoders to the reference copy of their earlier form: both get the
// same bytes in the same reads, with the same table shapes and the same consumer actions, and
// must answer alike at every step.
#include "KLIB/ktypes.h"

#include <cstddef>
#include <string>

namespace scpref {

// How one run is driven. Every field is chosen by the caller (a fuzzer's bytes or a seeded
// generator), so a failing run can be repeated.
struct DifferentialRun {
    bool json = false;
    // Read sizes, used in turn (cycling); a size of 0 counts as 1.
    const u32* readSizes = nullptr;
    std::size_t readSizeCount = 0;
    // Consumer actions, used in turn after each complete message: bit 0 set leaves the tables
    // uncleared (they fill up further), bit 1 calls clear() before the next decode, bit 2 feeds
    // the next character through decode1Char instead of decode.
    const u8* actions = nullptr;
    std::size_t actionCount = 0;
    // Table shapes given to both decoders before the first byte (count 0 leaves the form's own).
    u32 dataCount = 0;
    u32 dataTextCapacity = 0;
    u32 keyCount = 0;
    u32 keyTextCapacity = 0;
};

// Empty when both decoders agreed on every result, every used count and the tables after every
// call; otherwise the first difference, with the byte offset it appeared at.
std::string compareWithReference(const DifferentialRun& run, const u8* bytes, std::size_t size);

} // namespace scpref
