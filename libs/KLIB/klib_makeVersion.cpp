// Rack and network-audio module version words.
#include "KLIB/klib_makeVersion.h"

#include "KLIB/klib_base.h"
#include "KLIB/klib_cfg.h"

#include <climits>

namespace {

const char* const kSourcePath = "KLIB/klib_makeVersion";
const u32 kEncodeVersionLine = 30;
const u32 kEncodeOrvikLine = 77;

const u32 kReleaseMark = 'V';
const u32 kOtherMark = 'R';

// The parts in plain form: minor and sub are separate decimal digits, and letter is the character
// itself, not its offset from 'a'.
struct RackVersion {
    int isV;
    int major;
    int minor;
    int sub;
    u8 letter;
};

// Shared validity check of klib_decodeVersion and klib_makeVersionString; out is written only
// after the whole check has passed. The major byte is not checked because all of its 256 values
// are valid. For example 0x56010203 gives isV 1, major 1, minor 0, sub 2 and letter 'd'.
bool splitRackVersion(u32 word, RackVersion* out)
{
    u32 mark = word >> 24;
    u32 minorAndSub = (word >> 8) & 0xFF;
    u32 letter = word & 0xFF;
    if ((mark != kReleaseMark && mark != kOtherMark) || minorAndSub > 99 || letter > 25) {
        return false;
    }
    out->isV = mark == kReleaseMark ? 1 : 0;
    out->major = static_cast<int>((word >> 16) & 0xFF);
    out->minor = static_cast<int>(minorAndSub / 10);
    out->sub = static_cast<int>(minorAndSub % 10);
    out->letter = static_cast<u8>('a' + letter);
    return true;
}

} // namespace

u32 klib_encodeVersion(u32* word, u32 isV, u32 major, u32 minor, u32 sub, int letter)
{
    if (word == nullptr) {
        klib_cfg_dbgbrk(kSourcePath, kEncodeVersionLine);
        return KLIB_E_FAIL;
    }
    *word = 0;
    int lowered = klib_tolower(letter);
    // These limits keep each part inside its own byte; with minor and sub up to 9, minor * 10 +
    // sub is at most 99 and splits back without loss.
    if (isV > 1 || major > 255 || minor > 9 || sub > 9 || lowered < 'a' || lowered > 'z') {
        return KLIB_E_FAIL;
    }
    *word = (isV == 1 ? kReleaseMark : kOtherMark) << 24 | major << 16 | (minor * 10 + sub) << 8 |
            static_cast<u32>(lowered - 'a');
    return KLIB_OK;
}

u32 klib_decodeVersion(int* isV, int* major, int* minor, int* sub, u8* letter, u32 word)
{
    RackVersion parts;
    if (!splitRackVersion(word, &parts)) {
        return KLIB_E_FAIL;
    }
    if (isV != nullptr) {
        *isV = parts.isV;
    }
    if (major != nullptr) {
        *major = parts.major;
    }
    if (minor != nullptr) {
        *minor = parts.minor;
    }
    if (sub != nullptr) {
        *sub = parts.sub;
    }
    if (letter != nullptr) {
        *letter = parts.letter;
    }
    return KLIB_OK;
}

u32 klib_makeVersionString(char* buf, size_t size, u32 word)
{
    // klib_snprintf takes an int, so a larger size is clamped; a plain cast could turn it negative
    // and have it refused.
    int limit = size > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(size);
    RackVersion parts;
    if (!splitRackVersion(word, &parts)) {
        (void)klib_snprintf(buf, limit, nullptr, "V?.???"); // the word's failure is the result
        return KLIB_E_FAIL;
    }
    // The longest text, such as "V255.99z", needs 9 bytes with its terminator; a smaller buffer
    // receives a truncated text and the result is still KLIB_OK.
    return klib_snprintf(buf, limit, nullptr, "%c%d.%d%d%c", parts.isV ? 'V' : 'R', parts.major, parts.minor, parts.sub,
                         parts.letter);
}

u32 klib_encodeVersion_orvik(u32* word, u32 a, u32 b, u32 c, u32 d)
{
    if (word == nullptr) {
        klib_cfg_dbgbrk(kSourcePath, kEncodeOrvikLine);
        return KLIB_E_FAIL;
    }
    *word = 0;
    if (a > 255 || b > 255 || c > 255 || d > 255) {
        return KLIB_E_FAIL;
    }
    *word = a << 24 | b << 16 | c << 8 | d;
    return KLIB_OK;
}

u32 klib_decodeVersion_orvik(int* a, int* b, int* c, int* d, u32 word)
{
    int* outputs[4] = {a, b, c, d};
    // The shift runs 24, 16, 8, 0, so a gets the top byte. Unlike a rack word, any value decodes.
    for (int i = 0; i < 4; ++i) {
        if (outputs[i] != nullptr) {
            *outputs[i] = static_cast<int>((word >> (24 - 8 * i)) & 0xFF);
        }
    }
    return KLIB_OK;
}
