// Fuzzes the tag-image reader (search and data transfer over arbitrary images) and the code
// page 932 decoders (every decoded code point must encode back to a code that decodes to it; the
// buffer decoder decides each character as the code function does).
#include "KLIB/klib_fileTag.h"
#include "KLIB/klib_sjis.h"
#include "KLIB/klib_status.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

void fuzzTagImage(const uint8_t* data, size_t size)
{
    if (size < 2) {
        return;
    }
    // The image lives in a block of exactly its size so that any read past the end is caught.
    size_t imageSize = size - 2;
    std::unique_ptr<u8[]> image(new u8[imageSize]);
    std::memcpy(image.get(), data + 2, imageSize);
    size_t startOffset = data[0] & 3;
    u8* start = image.get() + (startOffset < imageSize ? startOffset : imageSize);
    u8* end = image.get() + imageSize;
    u32 index = data[1];

    // Names to look for: a fixed few and the name of the first record, if any.
    char firstName[25] = {};
    std::memcpy(firstName, image.get(), imageSize < 24 ? imageSize : 24);
    const char* names[] = {"A", "END TAG", "", firstName};
    u8 buffer[64];
    for (const char* name : names) {
        u8* found = nullptr;
        T_KLIB_FILETAG record;
        if (klib_fileTagFind(&found, start, end, name, &record) == KLIB_OK) {
            if (found < start || found > end || std::strlen(record.name) > 23) {
                std::abort();
            }
        }
        // Any status will do: the fuzzer looks for reads and writes out of bounds.
        (void)klib_fileTagFindData(start, end, name, index, buffer, sizeof buffer);
        (void)klib_fileTagWriteData(start, end, name, index, buffer, sizeof buffer);
    }
}

void fuzzSjis(const uint8_t* data, size_t size)
{
    for (size_t i = 0; i + 1 < size; i += 2) {
        u32 code = static_cast<u32>(data[i]) << 8 | data[i + 1];
        for (u32 candidate : {code, static_cast<u32>(data[i])}) {
            u32 point = klib_sjis2unicode(candidate);
            if (point == 0 || point == 0xFFFD) {
                continue;
            }
            u32 back = klib_unicode2sjis(point);
            if (back == 0 || klib_sjis2unicode(back) != point) {
                std::abort();
            }
        }
    }
}

// The buffer decoder against the code function, character by character, and a cut output that
// must stop between characters.
void fuzzSjisBuffer(const uint8_t* data, size_t size)
{
    std::vector<u16> units(size);
    size_t used = 0, written = 0;
    if (klib_sjis2unicodeBuffer(data, size, units.data(), units.size(), &used, &written) != KLIB_OK || used != size ||
        written > size) {
        std::abort();
    }
    size_t at = 0;
    for (size_t unit = 0; unit < written; ++unit) {
        const u32 byte = data[at];
        const bool lead = (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
        u32 point = klib_sjis2unicode(byte);
        size_t length = 1;
        if (lead) {
            point = 0xFFFD;
            if (at + 1 < size) {
                const u32 twoByte = klib_sjis2unicode(byte << 8 | data[at + 1]);
                if (twoByte != 0xFFFD) {
                    point = twoByte == 0 ? 0xFFFD : twoByte;
                    length = 2;
                }
            }
        }
        if (units[unit] != point) {
            std::abort();
        }
        at += length;
    }
    if (at != size) {
        std::abort();
    }
    if (written > 1) {
        size_t cutUsed = 0, cutWritten = 0;
        if (klib_sjis2unicodeBuffer(data, size, units.data(), written / 2, &cutUsed, &cutWritten) != KLIB_E_TOO_SMALL ||
            cutWritten != written / 2 || cutUsed >= size) {
            std::abort();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzTagImage(data, size);
    fuzzSjis(data, size);
    fuzzSjisBuffer(data, size);
    return 0;
}
